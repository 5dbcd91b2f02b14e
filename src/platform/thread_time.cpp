#include "platform/thread_time.h"

#include <time.h>

namespace nv::platform {

std::chrono::nanoseconds thread_cpu_time() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return {};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace nv::platform
