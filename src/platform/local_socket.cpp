#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/netlink_watch.h"
#include "platform/paths.h"

namespace nv::platform {
namespace fs = std::filesystem;

namespace {

std::unexpected<SocketError> fail(int code) { return std::unexpected(SocketError{code}); }

bool own_private_dir(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

fs::path config_run_dir() {
    const auto home = user_config_home();
    if (home.empty()) return {};
    return home / "NembraViewerPro" / "run";
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

int new_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Whether a process accepts connections on the socket at `addr`.
bool socket_is_live(const sockaddr_un& addr) {
    const int fd = new_socket();
    if (fd < 0) return true;  // cannot tell: treat as live, never remove it
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    return rc == 0 || (err != ECONNREFUSED && err != ENOENT);
}

}  // namespace

std::vector<fs::path> local_socket_dirs() {
    std::vector<fs::path> dirs;
    if (auto runtime = user_runtime_dir(); !runtime.empty()) dirs.push_back(runtime);
    const fs::path run_user = fs::path("/run/user") / std::to_string(::getuid());
    if (own_private_dir(run_user)) dirs.push_back(run_user);
    if (auto config = config_run_dir(); !config.empty()) dirs.push_back(config);
    return dirs;
}

std::expected<fs::path, std::string> prepare_local_socket_dir() {
    const auto dirs = local_socket_dirs();
    if (dirs.empty()) return std::unexpected(std::string("no folder for the socket (HOME is not set)"));
    if (dirs.front() == config_run_dir()) {
        if (auto made = make_private_dir(dirs.front()); !made) return std::unexpected(made.error());
    }
    return dirs.front();
}

std::expected<std::string, std::string> checked_socket_path(const fs::path& path) {
    sockaddr_un addr{};
    std::string text = path.string();
    if (!fill_address(text, addr))
        return std::unexpected("path of " + std::to_string(text.size()) + " bytes does not fit into " +
                               std::to_string(sizeof addr.sun_path - 1) + ": " + text);
    return text;
}

std::string SocketError::text() const { return os_error_text(code); }

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LocalStream::~LocalStream() { close(); }

void LocalStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<std::size_t, SocketError> LocalStream::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) return 0;  // the peer went away
        return fail(errno);
    }
}

std::expected<void, SocketError> LocalStream::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<uid_t, SocketError> LocalStream::peer_uid() const {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return fail(errno);
    return cred.uid;
}

void shutdown_socket(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), dev_(other.dev_), ino_(other.ino_) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        dev_ = other.dev_;
        ino_ = other.ino_;
    }
    return *this;
}

LocalListener::~LocalListener() { release(); }

void LocalListener::release() {
    if (fd_ < 0) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::expected<std::optional<LocalStream>, SocketError> LocalListener::accept(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
        if (errno == EINTR) return std::optional<LocalStream>{};
        return fail(errno);
    }
    if (ready == 0) return std::optional<LocalStream>{};
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // The client gave up before we took it, or another wake-up: nothing to accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return std::optional<LocalStream>{};
        return fail(errno);
    }
    return std::optional<LocalStream>{LocalStream(fd)};
}

std::expected<LocalListener, SocketError> listen_local(const std::string& path, int backlog) {
    sockaddr_un addr{};
    if (!fill_address(path, addr)) return fail(ENAMETOOLONG);
    LocalListener listener;
    listener.fd_ = new_socket();
    if (listener.fd_ < 0) return fail(errno);
    const int fd = listener.fd_;
    auto bind_once = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr); };
    if (bind_once() != 0) {
        const int err = errno;
        struct stat st {};
        // Only a socket of ours that nobody serves any more is ours to replace.
        if (err != EADDRINUSE || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() ||
            socket_is_live(addr)) {
            ::close(fd);
            listener.fd_ = -1;
            return fail(err);
        }
        ::unlink(path.c_str());
        if (bind_once() != 0) {
            const int again = errno;
            ::close(fd);
            listener.fd_ = -1;
            return fail(again);
        }
    }
    listener.path_ = path;
    struct stat st {};
    // Nobody can connect before listen(), so the mode is right before the first client.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        ::close(fd);
        listener.fd_ = -1;
        return fail(err);
    }
    listener.dev_ = st.st_dev;
    listener.ino_ = st.st_ino;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || ::listen(fd, backlog) != 0) return fail(errno);
    return listener;
}

std::expected<LocalStream, SocketError> connect_local_own(const std::string& path) {
    sockaddr_un addr{};
    if (!fill_address(path, addr)) return fail(ENAMETOOLONG);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(errno);
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return fail(EACCES);
    LocalStream stream(new_socket());
    if (!stream) return fail(errno);
    int rc;
    do rc = ::connect(stream.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno);
    auto peer = stream.peer_uid();
    if (!peer) return std::unexpected(peer.error());
    if (*peer != ::getuid()) return fail(EPERM);
    return stream;
}

uid_t current_uid() { return ::getuid(); }

bool socket_file_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace nv::platform
