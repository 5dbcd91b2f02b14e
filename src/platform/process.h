#pragma once
// The running process and thread: ids (async-signal-safe, for names written from a signal
// handler) and resource counters for the benchmarks.
#include <cstdint>
#include <string>
#include <vector>

namespace nv::platform {

std::uint64_t process_id();
std::uint64_t thread_id();

struct ResourceUsage {
    std::int64_t voluntary_switches = 0;
    std::int64_t involuntary_switches = 0;
    std::int64_t minor_faults = 0;
    std::int64_t peak_resident_kib = 0;  // the process's high-water mark
};

ResourceUsage process_resource_usage();
ResourceUsage thread_resource_usage();

// The resident size now and its high-water mark, which reset_peak_resident() brings down to the
// size now, so that the peak of one operation can be read (zeros where the system has no such
// counters).
struct ResidentSize {
    std::int64_t now_kib = 0;
    std::int64_t peak_kib = 0;
};
ResidentSize resident_size();
void reset_peak_resident();

// The command line as the program was started with it. Taken before a toolkit reads its own
// options out of argv in place (Qt drops -platform, -reverse, -qwindowgeometry and the like).
std::vector<std::string> copy_arguments(int argc, char** argv);

// Replaces the process with a new run of its own program with these arguments (argv[0] first);
// returns only when that fails, with the cause. The caller closes what it must first: descriptors
// are close-on-exec, threads and memory go.
std::string restart_self(const std::vector<std::string>& arguments);

}  // namespace nv::platform
