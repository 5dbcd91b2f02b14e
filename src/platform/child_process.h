#pragma once
// Child processes: started with posix_spawn in a process group of their own (so a hung child and
// whatever it started are killed together), each standard stream a pipe, /dev/null or ours. Our
// pipe ends are close-on-exec and non-blocking; their reads and writes wait in poll() and end
// early when the caller's stop_token is requested. A child is never left as a zombie: the
// destructor of a ChildProcess that was not reaped kills its group and reaps it.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace nv::platform {

// One end of a pipe that we hold. Move-only; closes on destruction.
class PipeEnd {
public:
    PipeEnd() = default;
    explicit PipeEnd(int fd) : fd_(fd) {}
    PipeEnd(PipeEnd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    PipeEnd& operator=(PipeEnd&& o) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { close(); }

    bool is_open() const { return fd_ >= 0; }
    void close();

    enum class IoError { Stopped, TimedOut, Closed, Failed };
    struct IoFailure {
        IoError kind = IoError::Failed;
        std::string text;  // the OS's text for Failed
    };

    // Waits for data; returns the bytes read, 0 at the end of the stream.
    std::expected<std::size_t, IoFailure> read_some(std::span<std::byte> out, std::stop_token stop = {});
    // Reads exactly out.size() bytes; Closed when the stream ends first.
    std::expected<void, IoFailure> read_exact(std::span<std::byte> out, std::stop_token stop = {});
    // Writes every byte, waiting for room until `deadline` (none: without limit). Closed when the
    // reader has gone.
    std::expected<void, IoFailure> write_all(std::span<const std::byte> data, std::stop_token stop = {},
                                             std::optional<std::chrono::steady_clock::time_point> deadline = {});

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

enum class ChildStdio { Pipe, Null, Inherit };

struct ChildOptions {
    std::filesystem::path program;  // run as given: no search of PATH
    std::vector<std::string> args;  // argv[1...]
    bool search_path = false;       // look the program up in PATH (for tools such as xdg-open)
    ChildStdio stdin_mode = ChildStdio::Pipe;
    ChildStdio stdout_mode = ChildStdio::Pipe;
    ChildStdio stderr_mode = ChildStdio::Pipe;
};

struct SpawnError {
    int code = 0;      // errno
    std::string text;  // strerror of the code
};

struct ExitStatus {
    bool signaled = false;
    int code = 0;    // exit code when not signaled
    int signal = 0;  // the signal that ended it
    bool success() const { return !signaled && code == 0; }
    // "exit code: N" or "signal: N"
    std::string text() const;
};

class ChildProcess {
public:
    static std::expected<ChildProcess, SpawnError> spawn(const ChildOptions& options);

    ChildProcess() = default;
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the group and reaps the child when it has not been reaped.
    ~ChildProcess();

    int pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }

    // Our ends of the pipes (closed when the stream is not a pipe); take them to hand to threads.
    PipeEnd& input() { return stdin_; }
    PipeEnd& output() { return stdout_; }
    PipeEnd& errors() { return stderr_; }

    // Reaps the child when it has ended; never waits.
    std::optional<ExitStatus> try_wait();
    // Checks every `interval` until `timeout` has passed; the status when it ended meanwhile.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    // Waits without a limit.
    ExitStatus wait();
    // SIGKILL to the child's process group (only while the child is not reaped, so the group id
    // cannot belong to someone else).
    void kill_group();
    // Kills the group and waits for the child.
    ExitStatus kill_and_reap();
    // The status once reaped.
    const std::optional<ExitStatus>& status() const { return status_; }
    // Lets the child run on unowned: neither killed nor reaped by this object from now on.
    void disown();

private:
    void release();

    int pid_ = -1;
    std::optional<ExitStatus> status_;
    PipeEnd stdin_, stdout_, stderr_;
};

}  // namespace nv::platform
