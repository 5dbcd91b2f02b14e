#pragma once
// Unix stream sockets between the program and its helper processes on the same machine, for
// both sides: where the socket lives, a listener that only ever removes a socket of its own, and
// streams that know the uid of their peer. Every descriptor is close-on-exec; writes never raise
// SIGPIPE.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nv::platform {

// The file name of the MCP socket, the same for the program and the bridge.
inline constexpr std::string_view kMcpSocketName = "NembraViewerPro-mcp.sock";

// The folders a per-user socket may live in, in lookup order: $XDG_RUNTIME_DIR when set,
// /run/user/<uid> when it is a folder of ours with mode 0700, then <config>/run ($XDG_CONFIG_HOME
// or ~/.config, then NembraViewerPro/run). Only computes the paths.
std::vector<std::filesystem::path> local_socket_dirs();

// A socket path that fits into sockaddr_un; the error names the path otherwise.
std::expected<std::string, std::string> checked_socket_path(const std::filesystem::path& path);

// An errno value and what was being done.
struct SocketError {
    int code = 0;
    std::string text() const;  // the system's message and " (os error <n>)"
};

// One connected stream; closes its descriptor when it goes.
class LocalStream {
public:
    LocalStream() = default;
    explicit LocalStream(int fd) : fd_(fd) {}
    LocalStream(LocalStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LocalStream& operator=(LocalStream&& other) noexcept;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;
    ~LocalStream();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Takes what has arrived, up to `size` bytes; 0 at the end of the stream. Retries EINTR.
    std::expected<std::size_t, SocketError> read(char* data, std::size_t size);
    std::expected<void, SocketError> write_all(std::string_view data);
    // The uid of the process at the other end, as the kernel recorded it at connect time.
    std::expected<uid_t, SocketError> peer_uid() const;
    void close();

private:
    int fd_ = -1;
};

// Wakes a blocked read or write of the stream on `fd` (from another thread) without closing it.
void shutdown_socket(int fd);

// A listening socket bound to a path. The socket file is removed when the listener goes, but
// only while it is still the one this listener created.
class LocalListener {
public:
    LocalListener() = default;
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    ~LocalListener();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

    // Waits up to `wait` for a client; nothing when none came.
    std::expected<std::optional<LocalStream>, SocketError> accept(std::chrono::milliseconds wait);

private:
    friend std::expected<LocalListener, SocketError> listen_local(const std::string& path, int backlog);
    void release();
    int fd_ = -1;
    std::filesystem::path path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Binds a stream socket at `path` with mode 0600 and listens. A socket file of ours that nobody
// listens on any more is replaced; a live one, or a file of another kind or owner, is left alone
// and the bind fails (EADDRINUSE).
std::expected<LocalListener, SocketError> listen_local(const std::string& path, int backlog);

// Connects to the socket at `path`, which must be a socket owned by this uid (EACCES otherwise)
// served by a process of this uid (EPERM otherwise).
std::expected<LocalStream, SocketError> connect_local_own(const std::string& path);

// The first of local_socket_dirs(), created (0700) when it is the folder under <config>.
std::expected<std::filesystem::path, std::string> prepare_local_socket_dir();

// The uid this process runs as.
uid_t current_uid();

// Whether a socket file is at `path`.
bool socket_file_exists(const std::filesystem::path& path);

}  // namespace nv::platform
