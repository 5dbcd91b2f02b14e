#pragma once
// The process's resident memory, for the benchmarks that report what a window or a table adds.
#include <cstdio>

namespace nv::bench {

inline double rss_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

}  // namespace nv::bench
