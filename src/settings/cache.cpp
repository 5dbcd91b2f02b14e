#include "settings/cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "core/log.h"
#include "settings/config_dir.h"

namespace nv::settings {

namespace fs = std::filesystem;

namespace {

// Files found on disk are checked again this often, for writers and removals that never
// reported here.
constexpr std::chrono::minutes kRescanEvery{5};

// "<32 lowercase hex>.rwf", ".bg" or ".cues": the only names trimming ever counts or removes.
bool is_cache_file_name(std::string_view name) {
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || !core::is_cache_key(name.substr(0, dot))) return false;
    const std::string_view ext = name.substr(dot);
    return ext == ".rwf" || ext == ".bg" || ext == ".cues";
}

std::optional<std::uintmax_t> regular_file_size(const fs::path& p) {
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return size;
}

// One cache folder's files, ordered by last use. Uses are numbered by a counter rather than the
// clock, so a clock step never reorders them; files found on a first read of the folder rank
// by modification time, below anything used since start.
struct CacheIndex {
    struct Entry {
        std::uint64_t used = 0;
        std::uintmax_t size = 0;
        bool on_disk = false;  // false: only a use noted before the folder was read
    };
    std::map<std::string, Entry, std::less<>> entries;
    std::set<std::pair<std::uint64_t, std::string>> by_use;
    std::uintmax_t bytes = 0;
    std::size_t files = 0;
    std::uint64_t clock = std::uint64_t{1} << 40;
    bool scanned = false;
    std::chrono::steady_clock::time_point scanned_at{};

    void forget(std::map<std::string, Entry, std::less<>>::iterator it) {
        by_use.erase({it->second.used, it->first});
        if (it->second.on_disk) {
            bytes -= it->second.size;
            --files;
        }
        entries.erase(it);
    }

    void put(const std::string& name, std::uint64_t used, std::optional<std::uintmax_t> size) {
        if (auto it = entries.find(name); it != entries.end()) forget(it);
        entries.emplace(name, Entry{used, size.value_or(0), size.has_value()});
        by_use.emplace(used, name);
        if (size) {
            bytes += *size;
            ++files;
        }
    }

    void touch(std::map<std::string, Entry, std::less<>>::iterator it) {
        by_use.erase({it->second.used, it->first});
        it->second.used = ++clock;
        by_use.emplace(it->second.used, it->first);
    }

    void scan(const fs::path& dir) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return;
        struct Found {
            fs::file_time_type modified;
            std::string name;
            std::uintmax_t size;
        };
        std::vector<Found> found;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return;
            std::string name = it->path().filename().string();
            if (!is_cache_file_name(name)) continue;
            auto size = regular_file_size(it->path());
            if (!size) continue;
            std::error_code time_ec;
            const auto modified = fs::last_write_time(it->path(), time_ec);
            found.push_back({time_ec ? fs::file_time_type::min() : modified, std::move(name), *size});
        }
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.modified < b.modified; });
        auto old = std::exchange(entries, {});
        by_use.clear();
        bytes = 0;
        files = 0;
        std::uint64_t first_seen = 0;
        for (const Found& f : found) {
            auto known = old.find(f.name);
            // A file new to a later read was written since by someone else: recent, not old.
            const std::uint64_t used = known != old.end() ? known->second.used : scanned ? ++clock : ++first_seen;
            put(f.name, used, f.size);
        }
        scanned = true;
        scanned_at = std::chrono::steady_clock::now();
    }

    void refresh(const fs::path& dir) {
        if (!scanned || std::chrono::steady_clock::now() - scanned_at >= kRescanEvery) scan(dir);
    }
};

struct CacheIndexes {
    std::mutex mutex;
    std::map<fs::path, CacheIndex> by_folder;
};

CacheIndexes& indexes() {
    static CacheIndexes all;
    return all;
}

}  // namespace

CacheTrimResult note_cache_file_stored(const fs::path& file, const CacheCaps& caps) {
    const fs::path dir = file.parent_path().lexically_normal();
    const std::string name = file.filename().string();
    CacheTrimResult result;
    if (!is_cache_file_name(name)) return result;
    auto& all = indexes();
    std::lock_guard lock(all.mutex);
    CacheIndex& index = all.by_folder[dir];
    index.refresh(dir);
    index.put(name, ++index.clock, regular_file_size(dir / name));

    for (auto it = index.by_use.begin();
         it != index.by_use.end() && (index.bytes > caps.max_bytes || index.files > caps.max_files);) {
        const std::string victim = (it++)->second;
        if (victim == name) continue;
        auto entry = index.entries.find(victim);
        const bool was_on_disk = entry->second.on_disk;
        const std::uintmax_t size = entry->second.size;
        index.forget(entry);
        if (!was_on_disk) continue;
        // Checked again just before: a link or folder put in its place since is not ours.
        const fs::path path = dir / victim;
        if (!regular_file_size(path)) continue;
        std::error_code ec;
        if (fs::remove(path, ec)) {
            ++result.removed;
            result.removed_bytes += size;
        } else if (ec) {
            log::warn(log::kApp, "Cache trim: could not remove {}: {}", log::escape_control(path.string()),
                      ec.message());
        }
    }
    if (result.removed > 0)
        log::info(log::kApp, "Cache trimmed: removed {} least recently used files ({} bytes); {} files ({} bytes) kept",
                  result.removed, result.removed_bytes, index.files, index.bytes);
    return result;
}

void note_cache_file_used(const fs::path& file) {
    const fs::path dir = file.parent_path().lexically_normal();
    const std::string name = file.filename().string();
    if (!is_cache_file_name(name)) return;
    auto& all = indexes();
    std::lock_guard lock(all.mutex);
    CacheIndex& index = all.by_folder[dir];
    auto it = index.entries.find(name);
    if (it == index.entries.end()) {
        // Before the folder was read: remembered, sized when it is.
        if (!index.scanned) index.put(name, ++index.clock, std::nullopt);
        return;
    }
    index.touch(it);
}

std::optional<ClearCacheResult> clear_cache_in(const std::optional<fs::path>& config_dir) {
    if (config_dir) {
        std::lock_guard lock(indexes().mutex);
        indexes().by_folder.erase((*config_dir / "cache").lexically_normal());
    }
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
