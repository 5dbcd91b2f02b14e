#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

extern char** environ;

namespace nv::platform {
namespace {

std::string os_text(int code) { return std::strerror(code); }

// An eventfd that a stop request makes readable, so a poll() on the pipe wakes at once.
class StopWake {
public:
    explicit StopWake(const std::stop_token& stop) {
        if (!stop.stop_possible()) return;
        fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ >= 0)
            callback_.emplace(stop, [fd = fd_] {
                const std::uint64_t one = 1;
                (void)!::write(fd, &one, sizeof one);
            });
    }
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;
    ~StopWake() {
        callback_.reset();  // waits for a callback that is running
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

using IoFailure = PipeEnd::IoFailure;
using IoError = PipeEnd::IoError;

// Waits until `fd` is ready for `events`; a failure when stopped, timed out or on a poll error.
std::expected<void, IoFailure> wait_ready(int fd, short events, const std::stop_token& stop, const StopWake& wake,
                                          std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        if (stop.stop_requested()) return std::unexpected(IoFailure{IoError::Stopped, {}});
        int timeout_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::unexpected(IoFailure{IoError::TimedOut, {}});
            timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd fds[2] = {{fd, events, 0}, {wake.fd(), POLLIN, 0}};
        const nfds_t count = wake.fd() >= 0 ? 2 : 1;
        // Without a wake descriptor a stop is noticed at the next slice.
        if (count == 1 && stop.stop_possible() && (timeout_ms < 0 || timeout_ms > 50)) timeout_ms = 50;
        const int n = ::poll(fds, count, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoFailure{IoError::Failed, os_text(errno)});
        }
        if (count == 2 && (fds[1].revents & POLLIN)) return std::unexpected(IoFailure{IoError::Stopped, {}});
        if (n > 0 && fds[0].revents != 0) return {};
    }
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

ExitStatus decode_status(int raw) {
    ExitStatus s;
    if (WIFSIGNALED(raw)) {
        s.signaled = true;
        s.signal = WTERMSIG(raw);
    } else {
        s.code = WEXITSTATUS(raw);
    }
    return s;
}

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void PipeEnd::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<std::size_t, IoFailure> PipeEnd::read_some(std::span<std::byte> out, std::stop_token stop) {
    if (fd_ < 0) return std::unexpected(IoFailure{IoError::Closed, {}});
    if (out.empty()) return 0;
    StopWake wake(stop);
    for (;;) {
        const ssize_t n = ::read(fd_, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(IoFailure{IoError::Failed, os_text(errno)});
        if (auto ready = wait_ready(fd_, POLLIN, stop, wake, std::nullopt); !ready)
            return std::unexpected(ready.error());
    }
}

std::expected<void, IoFailure> PipeEnd::read_exact(std::span<std::byte> out, std::stop_token stop) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = read_some(out.subspan(done), stop);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return std::unexpected(IoFailure{IoError::Closed, {}});
        done += *n;
    }
    return {};
}

namespace {

// Keeps a write to a reader that has gone from raising SIGPIPE, whatever the process's action
// for it: the signal is blocked on this thread and one it caused is taken back before unblocking.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    void broke() { broke_ = true; }
    ~SigpipeGuard() {
        if (broke_ && !was_pending_) {
            const timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_, old_;
    bool was_pending_ = false;
    bool broke_ = false;
};

}  // namespace

std::expected<void, IoFailure> PipeEnd::write_all(std::span<const std::byte> data, std::stop_token stop,
                                                  std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (fd_ < 0) return std::unexpected(IoFailure{IoError::Closed, {}});
    SigpipeGuard sigpipe;
    std::optional<StopWake> wake;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) {
            sigpipe.broke();
            return std::unexpected(IoFailure{IoError::Closed, {}});
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return std::unexpected(IoFailure{IoError::Failed, os_text(errno)});
        if (!wake) wake.emplace(stop);  // made only once the pipe is full
        if (auto ready = wait_ready(fd_, POLLOUT, stop, *wake, deadline); !ready) return std::unexpected(ready.error());
    }
    return {};
}

std::string ExitStatus::text() const {
    return signaled ? "signal: " + std::to_string(signal) : "exit code: " + std::to_string(code);
}

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const ChildOptions& options) {
    struct Pair {
        int fd[2] = {-1, -1};
        ~Pair() {
            for (int f : fd)
                if (f >= 0) ::close(f);
        }
    } pipes[3];
    const ChildStdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
    for (int i = 0; i < 3; ++i) {
        if (modes[i] != ChildStdio::Pipe) continue;
        if (::pipe2(pipes[i].fd, O_CLOEXEC) != 0) return std::unexpected(SpawnError{errno, os_text(errno)});
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; ++i) {
        if (modes[i] == ChildStdio::Pipe) {
            // The child's end: read end for stdin, write end for the others. dup2 clears close-on-exec.
            posix_spawn_file_actions_adddup2(&actions, pipes[i].fd[i == 0 ? 0 : 1], i);
        } else if (modes[i] == ChildStdio::Null) {
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group; default signal actions (we ignore SIGPIPE, the child should not
    // inherit that) and an empty signal mask.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string program = options.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = options.search_path ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                                       : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(SpawnError{rc, os_text(rc)});

    ChildProcess child;
    child.pid_ = pid;
    auto take = [&](int i, int end) {
        if (modes[i] != ChildStdio::Pipe) return PipeEnd();
        const int fd = std::exchange(pipes[i].fd[end], -1);
        set_nonblocking(fd);
        return PipeEnd(fd);
    };
    child.stdin_ = take(0, 1);
    child.stdout_ = take(1, 0);
    child.stderr_ = take(2, 0);
    return child;  // the child's ends close with `pipes`
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      status_(std::exchange(o.status_, std::nullopt)),
      stdin_(std::move(o.stdin_)),
      stdout_(std::move(o.stdout_)),
      stderr_(std::move(o.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        release();
        pid_ = std::exchange(o.pid_, -1);
        status_ = std::exchange(o.status_, std::nullopt);
        stdin_ = std::move(o.stdin_);
        stdout_ = std::move(o.stdout_);
        stderr_ = std::move(o.stderr_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    stdin_.close();
    stdout_.close();
    stderr_.close();
    if (running()) (void)kill_and_reap();
    pid_ = -1;
}

void ChildProcess::disown() {
    stdin_.close();
    stdout_.close();
    stderr_.close();
    pid_ = -1;
}

std::optional<ExitStatus> ChildProcess::try_wait() {
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = decode_status(raw);
            break;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) status_ = ExitStatus{};  // reaped elsewhere (ECHILD): nothing left to wait for
        break;
    }
    return status_;
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout,
                                                 std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto s = try_wait()) return s;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
    }
}

ExitStatus ChildProcess::wait() {
    if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
    int raw = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &raw, 0);
        if (r == pid_) {
            status_ = decode_status(raw);
            break;
        }
        if (r < 0 && errno == EINTR) continue;
        status_ = ExitStatus{};
        break;
    }
    return *status_;
}

void ChildProcess::kill_group() {
    if (!running()) return;
    if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
}

ExitStatus ChildProcess::kill_and_reap() {
    kill_group();
    return wait();
}

}  // namespace nv::platform
