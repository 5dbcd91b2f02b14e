#pragma once
// The process's resident size and its high-water mark from /proc, and the reset of that mark, for
// benchmarks that report the peak of one operation.
#include <fstream>
#include <string>

namespace nv::bench {

inline long proc_status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(6));
    return 0;
}
inline long peak_rss_kib() { return proc_status_kib("VmHWM:"); }
inline long rss_kib() { return proc_status_kib("VmRSS:"); }
// The high-water mark starts again from the resident size now.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace nv::bench
