#include "testsupport/netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace nv::test {

namespace {
bool write_file(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f);
}
// /run/netns of this mount namespace. A machine that never ran `ip netns` as root has no such
// folder, and this user may not make one in the host's /run: then /run becomes a tmpfs of this
// namespace with the host's entries bound into it, beside a new netns folder.
std::string private_netns_dir() {
    const auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
    if (mount("tmpfs", "/run/netns", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0) return {};
    if (mkdir("/run/netns", 0755) == 0)
        return mount("tmpfs", "/run/netns", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 ? "" : failed("mount");
    if (errno != EACCES && errno != EPERM) return failed("mkdir");
    const int host_run = open("/run", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (host_run < 0) return failed("open /run");
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    if (DIR* dir = opendir("/run")) {
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                entries.push_back({e->d_name, e->d_type});
        closedir(dir);
    }
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        close(host_run);
        return failed("a tmpfs on /run");
    }
    std::string error;
    for (const auto& e : entries) {
        const std::string target = "/run/" + e.name;
        const std::string source = "/proc/self/fd/" + std::to_string(host_run) + "/" + e.name;
        if (e.type == DT_LNK) {
            char link[4096];
            const ssize_t n = readlinkat(host_run, e.name.c_str(), link, sizeof link - 1);
            if (n >= 0 && symlink(std::string(link, static_cast<std::size_t>(n)).c_str(), target.c_str()) != 0)
                error = failed("linking " + target);
            continue;
        }
        const bool made = e.type == DT_DIR ? mkdir(target.c_str(), 0755) == 0
                                           : [&] {
                                                 const int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                                                 return fd >= 0 && close(fd) == 0;
                                             }();
        // An entry this user may not reach (another user's) is left out: nothing here uses it.
        if (!made || mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            if (errno != EACCES && errno != EPERM) error = failed("binding " + target);
        }
    }
    close(host_run);
    if (!error.empty()) return error;
    return mkdir("/run/netns", 0755) == 0 ? "" : failed("mkdir");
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
        if (auto made = private_netns_dir(); !made.empty()) return "a private /run/netns: " + made;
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
