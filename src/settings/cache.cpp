#include "settings/cache.h"

#include <fmt/format.h>

#include "core/log.h"
#include "settings/config_dir.h"

namespace nv::settings {

namespace fs = std::filesystem;

std::optional<ClearCacheResult> clear_cache_in(const std::optional<fs::path>& config_dir) {
    if (!config_dir) {
        log::error(log::kApp, "Clear cache: no config directory");
        return std::nullopt;
    }
    fs::path folder = *config_dir / "cache";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        log::error(log::kApp, "Clear cache: cannot read {}: {}", folder.string(), ec.message());
        return std::nullopt;
    }
    ClearCacheResult result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        std::error_code status_ec, remove_ec;
        auto status = fs::symlink_status(entry, status_ec);
        if (!status_ec && fs::is_directory(status))
            fs::remove_all(entry, remove_ec);
        else
            fs::remove(entry, remove_ec);
        if (remove_ec) {
            ++result.failed;
            log::warn(log::kApp, "Clear cache: could not remove {}: {}", log::escape_control(entry.string()),
                      remove_ec.message());
        } else {
            ++result.removed;
        }
    }
    log::info(log::kApp, "Cleared cache: {} removed, {} failed", result.removed, result.failed);
    return result;
}

std::optional<ClearCacheResult> clear_cache() { return clear_cache_in(user_config_dir()); }

std::optional<fs::path> script_file_path(std::int32_t cue_id) {
    auto dir = user_config_dir();
    if (!dir) return std::nullopt;
    return *dir / fmt::format("scripts/script_{}.lua", cue_id);
}

}  // namespace nv::settings
