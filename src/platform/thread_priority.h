#pragma once
// Real-time scheduling for the threads that keep timecode on time. On a busy machine an ordinary
// thread may wake tens of milliseconds late; a thread in the real-time class is run as soon as
// its wait ends. The stand-in for raising a thread's priority to time-critical.
#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace nv::platform {

// Round-robin real-time priority of the timing threads: low in the real-time range, below the
// audio callbacks (JACK runs its clients at 5 by default), so the sound card always comes first.
inline constexpr int kTimingPriority = 2;

// Moves the calling thread into the real-time class at kTimingPriority. Where the system does not
// grant it (no real-time limit for this user) the thread keeps its scheduling and the error says why.
std::expected<void, core::Error> use_timing_priority();

// The calling thread's scheduling as the kernel reports it, e.g. "SCHED_RR priority 2".
std::string scheduling_text();

// use_timing_priority for a timing thread, and one log line per thread name for the process's
// life with the class the thread really has: "Timing thread <name>: SCHED_RR priority 2", or
// the class it kept and why the real-time class was refused (a warning: its frames may leave late).
// The thread's later lines take the log's real-time road (no allocation, no lock).
void enter_timing_class(std::string_view thread);

}  // namespace nv::platform
