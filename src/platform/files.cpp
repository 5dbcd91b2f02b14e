#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace nv::platform {

namespace fs = std::filesystem;

namespace {

FileStat stat_of(const struct stat& st) {
    return FileStat{.size = static_cast<std::uintmax_t>(st.st_size),
                    .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                    .inode = static_cast<std::uint64_t>(st.st_ino)};
}

std::atomic<std::uint64_t> g_temp_counter{0};

std::string errno_text(int err) { return std::strerror(err); }

constexpr std::string_view kNotRegular = "not a regular file";

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

int open_read(const fs::path& path) {
    // O_NONBLOCK: a FIFO at the path must not hang the caller; it is refused after fstat.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Opens a regular file without ever waiting: O_NONBLOCK keeps a FIFO (or a device) at the
// path from hanging the caller, and anything that is not a regular file is refused.
std::expected<int, std::string> open_regular(const fs::path& path, int flags, FileMode mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        const int err = errno;
        if (err == ENXIO) return std::unexpected(std::string(kNotRegular));  // a FIFO with no reader
        return std::unexpected(errno_text(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(errno_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string(kNotRegular));
    }
    return fd;
}

}  // namespace

std::expected<std::string, ReadError> read_file(const fs::path& path, std::uintmax_t max_bytes) {
    Descriptor file{open_read(path)};
    if (file.fd < 0) {
        const int err = errno;
        return std::unexpected(ReadError{err == ENOENT, errno_text(err), err});
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        const int err = errno;
        return std::unexpected(ReadError{false, errno_text(err), err});
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{false, std::string(kNotRegular)});
    const auto too_large = [&] {
        return std::unexpected(ReadError{false, fmt::format("file larger than {} bytes", max_bytes), 0, true});
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            return std::unexpected(ReadError{false, errno_text(err), err});
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) return too_large();
    }
    return out;
}

std::expected<void, std::string> read_file_chunks(const fs::path& path,
                                                  const std::function<void(std::string_view)>& chunk) {
    auto fd = open_regular(path, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    Descriptor file{*fd};
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno_text(errno));
        if (n == 0) return {};
        chunk(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

fs::path temp_sibling_path(const fs::path& target) {
    const std::uint64_t n = g_temp_counter.fetch_add(1);
    const std::string suffix = fmt::format(".{}.{}.tmp", ::getpid(), n);
    // ".." and "." name no file: the temporary name goes inside them.
    if (!target.has_filename() || target.filename() == ".." || target.filename() == ".") return target / suffix;
    fs::path out = target;
    out.replace_filename(target.filename().string() + suffix);
    return out;
}

std::size_t remove_stale_temp_siblings(const fs::path& target) {
    const std::string prefix = target.filename().string() + ".";
    std::error_code ec;
    fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    if (ec) return 0;
    std::size_t removed = 0;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        // "<pid>.<n>" between the prefix and ".tmp", both decimal.
        const std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - 4);
        const auto dot = middle.find('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size()) continue;
        const auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == t.npos; };
        if (!digits(middle.substr(0, dot)) || !digits(middle.substr(dot + 1)) || dot > 9) continue;
        const auto pid = static_cast<pid_t>(std::stol(std::string(middle.substr(0, dot))));
        // A writer that is still running (another instance, or this one) keeps its file.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        if (fs::remove(entry.path(), ec)) ++removed;
    }
    return removed;
}

namespace {

// The file a write at `target` lands in: links are followed, and a dangling link leads to the
// file it names, so a linked settings file stays linked.
std::expected<fs::path, std::string> resolve_links(const fs::path& target) {
    fs::path path = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;  // nothing there yet: the write creates it
            return std::unexpected(fmt::format("cannot look up {}: {}", path.string(), errno_text(errno)));
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::string buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return std::unexpected(fmt::format("cannot read link {}: {}", path.string(), errno_text(errno)));
        if (static_cast<std::size_t>(n) >= buf.size()) continue;  // the link changed under us: look again
        buf.resize(static_cast<std::size_t>(n));
        const fs::path next(buf);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::unexpected(fmt::format("cannot look up {}: {}", target.string(), errno_text(ELOOP)));
}

// An in-place write would be refused for a file this process may not write, and for one with
// no write bit at all, which stays read-only even for root. Either way it is left alone.
std::expected<void, std::string> may_replace(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};  // missing: created
    int err = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        err = EACCES;
    else if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        err = errno;
    if (err == 0) return {};
    return std::unexpected(fmt::format("cannot create {}: {}", file.string(), errno_text(err)));
}

}  // namespace

std::expected<void, std::string> check_replaceable(const fs::path& target) {
    auto file = resolve_links(target);
    if (!file) return std::unexpected(file.error());
    return may_replace(*file);
}

namespace {

// The content in a flushed temporary sibling of `file`, with its stat.
std::expected<std::pair<fs::path, FileStat>, std::string> write_temp_sibling(const fs::path& file,
                                                                             std::string_view content, FileMode mode) {
    const fs::path tmp = temp_sibling_path(file);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(fmt::format("cannot create {}: {}", tmp.string(), errno_text(errno)));
    auto fail = [&](std::string_view what) -> std::unexpected<std::string> {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(fmt::format("{} {}: {}", what, tmp.string(), errno_text(err)));
    };
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail("cannot stat");
    const int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return fail("cannot close");
    return std::pair{tmp, stat_of(st)};
}

// Makes a rename in the file's folder durable; a failure leaves a complete file either way.
void sync_parent(const fs::path& file) {
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    Descriptor dir{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

std::expected<void, std::string> write_file_replacing(const fs::path& target, std::string_view content, FileMode mode,
                                                      FileStat* written) {
    auto resolved = resolve_links(target);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path& file = *resolved;
    if (auto allowed = may_replace(file); !allowed) return allowed;
    auto temp = write_temp_sibling(file, content, mode);
    if (!temp) return std::unexpected(temp.error());
    const auto& [tmp, stat] = *temp;
    if (written) *written = stat;
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(fmt::format("cannot replace {}: {}", file.string(), errno_text(err)));
    }
    sync_parent(file);
    return {};
}

namespace {

// For checks of a save landing mid-write: while the file NEMBRA_TEST_HOLD_EXCHANGE names exists,
// an exchange waits with its new file written (at most a minute). Without the variable, nothing.
void hold_before_exchange() {
    static const char* const marker = std::getenv("NEMBRA_TEST_HOLD_EXCHANGE");
    if (!marker || !*marker) return;
    for (int waited_ms = 0; waited_ms < 60'000 && ::access(marker, F_OK) == 0; waited_ms += 10) ::usleep(10'000);
}

}  // namespace

std::expected<ExchangeOutcome, std::string> write_file_exchanging(const fs::path& target, std::string_view content,
                                                                  FileMode mode, const std::optional<FileStat>& expected,
                                                                  std::uint64_t max_came_out) {
    auto resolved = resolve_links(target);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path& file = *resolved;
    if (auto allowed = may_replace(file); !allowed) return std::unexpected(allowed.error());
    auto temp = write_temp_sibling(file, content, mode);
    if (!temp) return std::unexpected(temp.error());
    const auto& [tmp, stat] = *temp;
    ExchangeOutcome outcome;
    outcome.written = stat;
    const auto same = [](const FileStat& a, const FileStat& b) {
        return a.size == b.size && a.modified_ns == b.modified_ns && a.inode == b.inode;
    };
    hold_before_exchange();
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), expected ? RENAME_EXCHANGE : RENAME_NOREPLACE) ==
        0) {
        sync_parent(file);
        if (!expected) return outcome;
        // What came out lies at the temporary name now: the old file, unless someone wrote it after it was seen.
        struct stat st {};
        if (::lstat(tmp.c_str(), &st) == 0 && same(stat_of(st), *expected)) {
            ::unlink(tmp.c_str());
            return outcome;
        }
        auto bytes = read_file(tmp, max_came_out);
        if (!bytes) return std::unexpected(fmt::format("a file written meanwhile is kept as {}: {}", tmp.string(),
                                                       bytes.error().text));
        ::unlink(tmp.c_str());
        outcome.came_out = std::move(*bytes);
        return outcome;
    }
    const int err = errno;
    if (!expected && err == EEXIST) {
        // Someone made the file since it was seen missing: it stays, and is what came out.
        auto bytes = read_file(file, max_came_out);
        ::unlink(tmp.c_str());
        if (!bytes) return std::unexpected(bytes.error().text);
        outcome.came_out = std::move(*bytes);
        outcome.written = {};
        return outcome;
    }
    if (expected && err == ENOENT) {
        // Removed since it was seen: nothing to exchange with.
        ::unlink(tmp.c_str());
        return write_file_exchanging(target, content, mode, std::nullopt, max_came_out);
    }
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("cannot replace {}: {}", file.string(), errno_text(err)));
}

std::expected<AppendFile, std::string> AppendFile::open(const fs::path& path, FileMode mode) {
    auto fd = open_regular(path, O_WRONLY | O_CREAT | O_APPEND, mode);
    if (!fd) return std::unexpected(fd.error());
    return AppendFile(*fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

AppendFile::~AppendFile() { close(); }

std::expected<void, std::string> AppendFile::append(std::string_view data) {
    if (fd_ < 0) return std::unexpected(errno_text(EBADF));
    if (!write_all(fd_, data)) return std::unexpected(errno_text(errno));
    return {};
}

void AppendFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<void, std::string> truncate_file(const fs::path& path, FileMode mode) {
    // O_TRUNC does nothing to a FIFO or a device, which open_regular then refuses.
    auto fd = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (!fd) return std::unexpected(fd.error());
    ::close(*fd);
    return {};
}

std::expected<void, std::string> make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    const int err = errno;
    if (err != EEXIST) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), errno_text(err)));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return std::unexpected(fmt::format("cannot stat {}: {}", dir.string(), errno_text(errno)));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a directory", dir.string()));
    // A folder the process may not write in is no use to it, however its parts exist; refused, it
    // is left exactly as the person set it.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return std::unexpected(fmt::format("cannot write in {}: {}", dir.string(), errno_text(errno)));
    // Only the group and other bits go: a bit the owner took away stays away.
    if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        return std::unexpected(fmt::format("cannot restrict {}: {}", dir.string(), errno_text(errno)));
    return {};
}

int open_append_fd(const char* path, FileMode mode) {
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
}

int create_new_fd(const char* path, FileMode mode) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

std::optional<FileStat> stat_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stat_of(st);
}

}  // namespace nv::platform
