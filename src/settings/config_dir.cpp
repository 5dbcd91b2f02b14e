#include "settings/config_dir.h"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/log.h"
#include "platform/paths.h"

namespace nv::settings {

namespace fs = std::filesystem;

namespace {
std::atomic<std::uint64_t> g_temp_counter{0};

std::string errno_text(int err) { return std::strerror(err); }

std::expected<void, std::string> make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    int err = errno;
    if (err != EEXIST) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), errno_text(err)));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return std::unexpected(fmt::format("cannot stat {}: {}", dir.string(), errno_text(errno)));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a directory", dir.string()));
    if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("cannot restrict {}: {}", dir.string(), errno_text(errno)));
    return {};
}
}  // namespace

std::optional<fs::path> user_config_dir() {
    fs::path home = platform::user_config_home();
    if (home.empty()) return std::nullopt;
    return home / "NembraViewerPro";
}

std::expected<void, std::string> ensure_config_dir_at(const fs::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", dir.parent_path().string(), ec.message()));
    if (auto r = make_private_dir(dir); !r) return r;
    for (const char* sub : {"cache", "scripts", "backups", "logs"})
        if (auto r = make_private_dir(dir / sub); !r) return r;
    return {};
}

std::expected<fs::path, std::string> ensure_config_dir() {
    auto dir = user_config_dir();
    if (!dir)
        return std::unexpected(std::string("no configuration directory (neither XDG_CONFIG_HOME nor HOME is set)"));
    if (auto r = ensure_config_dir_at(*dir); !r) return std::unexpected(r.error());
    return *dir;
}

fs::path temp_sibling_path(const fs::path& target) {
    std::uint64_t n = g_temp_counter.fetch_add(1);
    std::string suffix = fmt::format(".{}.{}.tmp", ::getpid(), n);
    // ".." and "." name no file: the temporary name goes inside them.
    if (!target.has_filename() || target.filename() == ".." || target.filename() == ".") return target / suffix;
    fs::path out = target;
    out.replace_filename(target.filename().string() + suffix);
    return out;
}

std::expected<void, std::string> write_file_replacing(const fs::path& target, std::string_view content, mode_t mode) {
    fs::path tmp = temp_sibling_path(target);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return std::unexpected(fmt::format("cannot create {}: {}", tmp.string(), errno_text(errno)));
    auto fail = [&](std::string what) -> std::expected<void, std::string> {
        int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(fmt::format("{} {}: {}", what, tmp.string(), errno_text(err)));
    };
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return fail("cannot close");
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(fmt::format("cannot replace {}: {}", target.string(), errno_text(err)));
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<std::string, ReadError> read_text_file(const fs::path& path, std::uintmax_t max_bytes) {
    // O_NONBLOCK: a FIFO at the path must not hang the caller; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        return std::unexpected(ReadError{err == ENOENT, errno_text(err)});
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(ReadError{false, "not a regular file"});
    }
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return std::unexpected(ReadError{false, fmt::format("file larger than {} bytes", max_bytes)});
    }
    std::string out;
    char buf[8192];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(ReadError{false, errno_text(err)});
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) {
            ::close(fd);
            return std::unexpected(ReadError{false, fmt::format("file larger than {} bytes", max_bytes)});
        }
    }
    ::close(fd);
    return out;
}

std::expected<fs::path, std::string> move_aside_invalid(const fs::path& path) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string base = fmt::format("{}.invalid-{:%Y%m%dT%H%M%SZ}", path.filename().string(), now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path aside = path;
        aside.replace_filename(attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
        // link + unlink never replaces an earlier copy, unlike rename.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno == EEXIST) continue;
        // Some file systems have no hard links.
        std::error_code ec;
        if (!fs::exists(aside, ec) && ::rename(path.c_str(), aside.c_str()) == 0) return aside;
        return std::unexpected(fmt::format("cannot move {} aside: {}", path.string(), errno_text(errno)));
    }
    return std::unexpected(fmt::format("cannot move {} aside: too many copies", path.string()));
}

void move_aside_logged(const fs::path& path, std::string_view what, std::string_view reason) {
    auto aside = move_aside_invalid(path);
    if (aside)
        log::warn(log::kApp, "{} moved aside to {}: {}", what, aside->string(), log::escape_control(reason));
    else
        log::warn(log::kApp, "{} is invalid ({}) and could not be kept: {}", what, log::escape_control(reason),
                  aside.error());
}

}  // namespace nv::settings
