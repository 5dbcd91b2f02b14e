#include "testsupport/netns.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace nv::test {

namespace {
bool write_file(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f);
}
}  // namespace

int run_command(const std::string& command) {
    int rc = std::system(command.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

std::string enter_fresh_netns() {
    if (unshare(CLONE_NEWNET) != 0) {
        if (errno != EPERM) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        // A user who is not root gets the network namespace inside a user namespace of its own, with
        // a mount namespace too: `ip netns add` (tests with several hosts) mounts under /run/netns,
        // which only a mount namespace of this user namespace lets it do, and /dev/shm is its own.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNET|CLONE_NEWNS): ") + std::strerror(errno) +
                   " (the kernel must allow unprivileged user namespaces)";
        write_file("/proc/self/setgroups", "deny");
        if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return "could not map the user namespace";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        if (mount("tmpfs", "/run/netns", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 &&
            (mkdir("/run/netns", 0755) != 0 ||
             mount("tmpfs", "/run/netns", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0))
            return std::string("a private /run/netns: ") + std::strerror(errno);
        // This namespace's root is another user's root on the host's /dev/shm: JACK's registry
        // there (jack_db-0) would be the real root's, and refuse it.
        if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            return std::string("a private /dev/shm: ") + std::strerror(errno);
    }
    if (run_command("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") != 0)
        return "could not configure lo in the new namespace";
    return {};
}

std::string enter_mount_namespace(const std::vector<std::pair<std::string, std::string>>& binds) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    for (const auto& [source, target] : binds) {
        // A mount left by an earlier test of the same process goes first.
        while (umount2(target.c_str(), MNT_DETACH) == 0) {
        }
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "bind-mounting " + source + " over " + target + ": " + std::strerror(errno);
    }
    return {};
}

std::string add_veth(const std::string& name, const std::string& cidr) {
    const std::string cmd = "ip link add " + name + " type veth peer name " + name + "p && ip addr add " + cidr +
                            " brd + dev " + name + " && ip link set " + name + " up && ip link set " + name + "p up";
    if (run_command(cmd) != 0) return "could not create veth " + name;
    return {};
}

}  // namespace nv::test
