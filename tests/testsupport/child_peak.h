#pragma once
// Runs a piece of work in a fresh child process and reports its time and the most memory it
// took (the growth of the peak resident set over what the child started with), so what one case
// allocated never counts into the next. For single-threaded callers (fork).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace nv::test {

// What a child's figures can be held to. A sanitized build gives each allocation red zones and
// keeps freed memory in quarantine, so its peak says nothing of the code's, and it runs two to
// four times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryMeasured = false;
inline constexpr double kTimeFactor = 4.0;
#else
inline constexpr bool kPeakMemoryMeasured = true;
inline constexpr double kTimeFactor = 1.0;
#endif

struct ChildRun {
    double seconds = 0;
    double peak_mib = 0;
    int result = 0;  // what the work returned
};

namespace detail {
inline long status_kib(const char* key) {
    long kib = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, std::strlen(key)) == 0) {
                kib = std::atol(line + std::strlen(key));
                break;
            }
        std::fclose(f);
    }
    return kib;
}
}  // namespace detail

// Empty when the child did not report (it crashed or was killed).
inline std::optional<ChildRun> run_in_child(const std::function<int()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        // Heap the parent freed but kept would otherwise be reused without showing as growth.
        ::malloc_trim(0);
        // "5" resets the high-water mark to what the child holds now.
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long base = detail::status_kib("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        ChildRun run;
        run.result = work();
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peak_mib = static_cast<double>(detail::status_kib("VmHWM:") - base) / 1024.0;
        const bool sent = ::write(fds[1], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ChildRun run;
    const auto got = ::read(fds[0], &run, sizeof run);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof run) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return run;
}

}  // namespace nv::test
