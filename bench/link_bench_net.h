#pragma once
// Shared by the Link benches: a private network namespace with one veth (the host has no dummy
// driver), and the process's CPU time.
#include <sched.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

namespace nv::bench {

inline bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Enters the namespace once per process; `device` gets `cidr`, its peer end stays idle.
inline bool enter_link_namespace(const std::string& device, const std::string& cidr) {
    static const bool ok = unshare(CLONE_NEWNET) == 0 && sh("ip link set lo up") &&
                           sh("ip link add " + device + " type veth peer name " + device + "p && ip addr add " + cidr +
                              " dev " + device + " && ip link set " + device + " up && ip link set " + device + "p up");
    return ok;
}

inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace nv::bench
