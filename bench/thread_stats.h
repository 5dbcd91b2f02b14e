#pragma once
// What this process's threads of one name have cost so far, from /proc: CPU seconds, and the
// times they went to sleep (their wakes). Threads of one name are summed.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace nv::bench {

inline double sum_over_threads(const std::string& name, const std::function<double(const std::filesystem::path&)>& of) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) total += of(task.path());
    }
    return total;
}

// utime + stime.
inline double thread_cpu_seconds(const std::string& name) {
    return sum_over_threads(name, [](const std::filesystem::path& task) {
        std::ifstream stat(task / "stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        const auto close = all.rfind(')');
        if (close == std::string::npos) return 0.0;
        std::istringstream rest(all.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    });
}

// Voluntary context switches.
inline double thread_sleeps(const std::string& name) {
    return sum_over_threads(name, [](const std::filesystem::path& task) {
        std::ifstream status(task / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) return std::stod(line.substr(line.find(':') + 1));
        return 0.0;
    });
}

}  // namespace nv::bench
