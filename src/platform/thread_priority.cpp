#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace nv::platform {

std::expected<void, core::Error> use_timing_priority() {
    sched_param param{};
    param.sched_priority = kTimingPriority;
    if (const int e = pthread_setschedparam(pthread_self(), SCHED_RR, &param); e != 0)
        return std::unexpected(core::Error{std::strerror(e)});
    return {};
}

}  // namespace nv::platform
