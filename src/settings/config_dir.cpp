#include "settings/config_dir.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "core/log.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace nv::settings {

namespace fs = std::filesystem;

std::optional<fs::path> user_config_dir() {
    fs::path home = platform::user_config_home();
    if (home.empty()) return std::nullopt;
    return home / "NembraViewerPro";
}

namespace {

// <config> itself, with its parents.
std::expected<void, std::string> ensure_config_root(const fs::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", dir.parent_path().string(), ec.message()));
    return platform::make_private_dir(dir);
}

}  // namespace

std::expected<void, std::string> ensure_config_subdir_at(const fs::path& dir, std::string_view sub) {
    if (auto r = ensure_config_root(dir); !r) return r;
    return platform::make_private_dir(dir / sub);
}

std::expected<void, std::string> ensure_config_dir_at(const fs::path& dir) {
    if (auto r = ensure_config_root(dir); !r) return r;
    // Each sub-folder is tried even when an earlier one fails; the first failure is reported.
    std::expected<void, std::string> result;
    for (const char* sub : {"cache", "scripts", "backups", "logs"})
        if (auto r = platform::make_private_dir(dir / sub); !r && result) result = std::move(r);
    return result;
}

std::expected<fs::path, std::string> ensure_config_dir() {
    auto dir = user_config_dir();
    if (!dir)
        return std::unexpected(std::string("no configuration directory (neither XDG_CONFIG_HOME nor HOME is set)"));
    if (auto r = ensure_config_dir_at(*dir); !r) return std::unexpected(r.error());
    return *dir;
}

std::expected<fs::path, std::string> move_aside_invalid(const fs::path& path) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::string base = fmt::format("{}.invalid-{:%Y%m%dT%H%M%SZ}", path.filename().string(), now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path aside = path;
        aside.replace_filename(attempt == 0 ? base : fmt::format("{}-{}", base, attempt));
        // A hard link + unlink never replaces an earlier copy, unlike rename.
        std::error_code ec;
        fs::create_hard_link(path, aside, ec);
        if (!ec) {
            fs::remove(path, ec);
            return aside;
        }
        if (ec == std::errc::file_exists) continue;
        // Some file systems have no hard links.
        std::error_code exists_ec;
        if (!fs::exists(aside, exists_ec)) {
            fs::rename(path, aside, ec);
            if (!ec) return aside;
        }
        return std::unexpected(fmt::format("cannot move {} aside: {}", path.string(), ec.message()));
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
