#pragma once
// The CPU time the calling thread has used: what a thread that paces itself by its own cost
// measures, since a busy machine stretches wall-clock time without the thread using more.
#include <chrono>

namespace nv::platform {

std::chrono::nanoseconds thread_cpu_time();

}  // namespace nv::platform
