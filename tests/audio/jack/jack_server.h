#pragma once
// Test helper: a private `jackd -d dummy` server (unique name, real-time scheduling where it is
// allowed) for the tests of this process, and small runners for the JACK example clients. The
// process's JACK clients (RtAudio, RtMidi) find the server through JACK_DEFAULT_SERVER.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nv::test {

inline bool have_program(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::filesystem::path(dir) / name)) return true;
    return false;
}

inline std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class Process {
public:
    // Standard error goes to /dev/null, or with `with_stderr` to `stdout_path` as well.
    explicit Process(std::vector<std::string> args, const std::string& stdout_path = "/dev/null",
                     bool with_stderr = false) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (with_stderr)
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits for the process to end by itself; false after the timeout.
    bool wait(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pid_ <= 0;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait(std::chrono::milliseconds(3000))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The real-time class of the process's threads as "SCHED_FIFO, priority 10", empty when none has
// one: policy and rt_priority are fields 41 and 40 of /proc/<pid>/task/<tid>/stat.
inline std::string realtime_threads(pid_t pid) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The thread's name, in parentheses, may hold spaces: fields count from after it.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        if (f.size() <= 38) continue;
        const std::string& policy = f[38];
        if (policy == "1" || policy == "2")
            return std::string(policy == "1" ? "SCHED_FIFO" : "SCHED_RR") + ", priority " + f[37];
    }
    return {};
}

// JACK keeps one registry of every server and its segments in /dev/shm: servers that start and
// stop side by side (the real-time tests run a few at once) corrupt each other's entries, and
// clients then find no server. The calling thread gets a mount namespace with a /dev/shm of its
// own, which the server, the clients it starts and the programs the test runs inherit. A user who
// is not root gets it inside a user namespace of its own. Empty when done, else the cause: the
// shared /dev/shm is never used instead.
inline std::string use_private_shm() {
    static std::string result = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) {
            if (errno != EPERM) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNS): ") + std::strerror(errno) +
                       " (the kernel must allow unprivileged user namespaces)";
            const auto write = [](const char* path, const std::string& text) {
                FILE* f = std::fopen(path, "w");
                if (!f) return false;
                const bool ok = std::fputs(text.c_str(), f) >= 0;
                return std::fclose(f) == 0 && ok;
            };
            write("/proc/self/setgroups", "deny");
            if (!write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
                return "could not map the user namespace";
        }
        // Mounts made below must not reach the host's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            return std::string("mounting a private /dev/shm: ") + std::strerror(errno);
        return {};
    }();
    return result;
}

class JackServer {
public:
    static constexpr int kRate = 48000;
    static constexpr int kPeriod = 1024;  // room for a busy machine: fewer, longer cycles

    // Empty when jackd is not installed or does not come up; `why` says which. A synchronous
    // server waits for every client in each cycle: on a busy machine a slow client (a recorder)
    // then delays the cycle instead of losing it, so a recording holds every cycle the clock counts.
    explicit JackServer(bool synchronous = false) {
        if (!have_program("jackd") || !have_program("jack_lsp")) {
            why_ = "jackd and the JACK example clients are not installed (scripts/setup)";
            return;
        }
        if (auto why = use_private_shm(); !why.empty()) {
            // Side by side with other servers on a shared /dev/shm the registry race comes back:
            // never run there.
            ADD_FAILURE() << "no private /dev/shm for the JACK server: " << why;
            why_ = "no private /dev/shm for the JACK server: " + why;
            return;
        }
        name_ = "nvtest" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // Realtime scheduling keeps the dummy driver on time on a busy machine; without it the
        // driver drops cycles. Fall back to no realtime where it is not allowed.
        for (const char* mode : {"-R", "-r"}) {
            std::vector<std::string> args{"jackd", mode, "-n", name_};
            if (synchronous) args.push_back("-S");
            args.insert(args.end(), {"-d", "dummy", "-r", std::to_string(kRate), "-p", std::to_string(kPeriod)});
            server_ = std::make_unique<Process>(args);
            for (int i = 0; i < 60; ++i) {
                if (run_output("jack_lsp 2>/dev/null").find("system:playback_1") != std::string::npos) {
                    up_ = true;
                    say_scheduling(mode);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            server_.reset();
        }
        why_ = "jackd -d dummy did not start";
    }
    ~JackServer() {
        server_.reset();
        ::unsetenv("JACK_DEFAULT_SERVER");
    }
    bool up() const { return up_; }
    const std::string& why() const { return why_; }

    static std::vector<std::string> ports() {
        std::vector<std::string> out;
        std::string all = run_output("jack_lsp 2>/dev/null"), line;
        for (char c : all) {
            if (c == '\n') {
                if (!line.empty()) out.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return out;
    }

private:
    // jackd -R starts without real time when it may not have it and says so only on its own
    // stderr: the test's output tells which the timing checks ran with.
    void say_scheduling(const std::string& mode) const {
        std::string rt;
        // The driver thread takes its class as it starts, about when the ports appear.
        for (int i = 0; i < 10 && (rt = realtime_threads(server_->pid())).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!rt.empty())
            std::printf("JACK server %s: real-time scheduling (%s)\n", name_.c_str(), rt.c_str());
        else if (mode == "-r")
            std::printf("JACK server %s: no real-time scheduling (jackd -R did not start, -r did)\n", name_.c_str());
        else
            std::printf("JACK server %s: no real-time scheduling; jackd -R was refused it (a user who is not root "
                        "needs CAP_SYS_NICE or an rtprio limit, ulimit -r), so its cycles keep time less well "
                        "on a busy machine\n",
                        name_.c_str());
        std::fflush(stdout);
    }

    std::string name_;
    std::string why_;
    bool up_ = false;
    std::unique_ptr<Process> server_;
};

// The server's own frame clock. The dummy driver without realtime scheduling does not keep pace
// with the wall clock on a busy machine, so test sources follow this clock, as a deck in sync with
// the sound card would.
class JackFrameClock {
public:
    JackFrameClock() {
        client_ = jack_client_open("nvtestclock", JackNoStartServer, nullptr);
        // A client only sees cycle times while it takes part in the cycles.
        if (client_ && jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackFrameClock() {
        if (client_) jack_client_close(client_);
    }
    JackFrameClock(const JackFrameClock&) = delete;
    JackFrameClock& operator=(const JackFrameClock&) = delete;
    bool ok() const { return client_ != nullptr; }
    // Start of the current process cycle: exact in frames, one period coarse.
    std::uint64_t frames() const { return jack_last_frame_time(client_); }

private:
    jack_client_t* client_ = nullptr;
};

}  // namespace nv::test
