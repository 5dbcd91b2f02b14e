#include "platform/thread_priority.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "core/log.h"

namespace nv::platform {

std::expected<void, core::Error> use_timing_priority() {
    sched_param param{};
    param.sched_priority = kTimingPriority;
    // Threads this one starts later (a pool, a library's helpers) begin in the ordinary class.
    if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
        return std::unexpected(core::Error{std::strerror(errno)});
    return {};
}

std::string scheduling_text() {
    sched_param param{};
    const int got = sched_getscheduler(0);
    if (got < 0 || sched_getparam(0, &param) != 0)
        return std::string("unknown scheduling (") + std::strerror(errno) + ")";
    const int policy = got & ~SCHED_RESET_ON_FORK;
    const char* name = policy == SCHED_FIFO    ? "SCHED_FIFO"
                       : policy == SCHED_RR    ? "SCHED_RR"
                       : policy == SCHED_OTHER ? "SCHED_OTHER"
                       : policy == SCHED_BATCH ? "SCHED_BATCH"
                       : policy == SCHED_IDLE  ? "SCHED_IDLE"
                                               : nullptr;
    return (name ? std::string(name) : "policy " + std::to_string(policy)) + " priority " +
           std::to_string(param.sched_priority);
}

void enter_timing_class(std::string_view thread) {
    const auto granted = use_timing_priority();
    // Whatever class it got, a timing thread's lines never allocate or wait on the log.
    log::set_real_time_thread(true);
    // A thread that starts again (a new device, new settings) gets its class again, silently.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.emplace(thread).second) return;
    }
    if (granted)
        log::info(log::kApp, "Timing thread {}: {}", thread, scheduling_text());
    else
        log::warn(log::kApp, "Timing thread {}: {} (real-time class refused: {})", thread, scheduling_text(),
                  granted.error().text);
}

}  // namespace nv::platform
