#pragma once
// What the window benchmarks share: letting the event loop run for a while and reading a
// percentile of the frame times they collect.
#include <sys/resource.h>
#include <time.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace nv::bench {

inline void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The nearest-rank value at p (0..1); 0 for no samples.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Frame gaps as a cadence at a screen's period: the mean gap, how far it is off the period in %
// (positive: fast), and the share of gaps of 7 ms or less (a refresh drawn twice).
struct Cadence {
    double mean_ms = 0, off_percent = 0, short_share = 0;
};

inline Cadence cadence(const std::vector<double>& gaps_ms, double period_ms) {
    if (gaps_ms.empty() || period_ms <= 0) return {};
    double sum = 0, shorts = 0;
    for (const double g : gaps_ms) {
        sum += g;
        shorts += g <= 7.0 ? 1 : 0;
    }
    const auto n = static_cast<double>(gaps_ms.size());
    return {sum / n, (period_ms - sum / n) / (sum / n) * 100.0, shorts / n};
}

// The process's CPU time so far, user and system, in seconds.
inline double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The calling thread's own CPU time, in ms: a UI thread's work without its waits for frames.
inline double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace nv::bench
