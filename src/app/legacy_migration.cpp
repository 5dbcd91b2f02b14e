#include "app/legacy_migration.h"

#include <charconv>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"
#include "project/setlist_import.h"
#include "project/workbook.h"

namespace nv::app {
namespace fs = std::filesystem;

namespace {

constexpr double kLegacySetlistFps = 30.0;

std::string quoted(const fs::path& path) { return "\"" + log::escape_control(path.string()) + "\""; }

void migrate_cuelist(const fs::path& dir, const fs::path& project, project::SharedCuelist& cuelist) {
    const auto csv = dir / "cuelist.csv";
    std::error_code ec;
    if (!fs::exists(csv, ec)) return;
    std::unique_lock lock(cuelist.lock);
    if (auto imported = project::import_cue_list(cuelist.manager, csv); !imported) {
        log::error(log::kApp, "Failed to migrate legacy cuelist: {}", imported.error());
        return;
    }
    if (auto written = project::write_cuelist_sheet(cuelist.manager.cues, project); !written)
        log::error(log::kApp, "Failed to save migrated cuelist: {}", written.error().message);
}

void migrate_setlist(const fs::path& dir, const fs::path& project, project::SharedSetlist& setlist) {
    const auto csv = dir / "setlist.csv";
    std::error_code ec;
    if (!fs::exists(csv, ec)) return;
    std::lock_guard lock(setlist.lock);
    if (auto imported = project::import_setlist(setlist.manager, csv, kLegacySetlistFps); !imported) {
        log::error(log::kApp, "Failed to migrate legacy setlist: {}", imported.error().message);
        return;
    }
    if (auto written = project::write_setlist_sheet(setlist.manager, project, kLegacySetlistFps); !written)
        log::error(log::kApp, "Failed to save migrated setlist: {}", written.error().message);
}

void migrate_scripts(const fs::path& dir, const fs::path& project) {
    std::error_code ec;
    fs::directory_iterator it(dir / "scripts", ec);
    if (ec) return;
    project::ScriptMap scripts;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        const auto id = legacy_script_id(path.stem().string());
        if (!id) continue;
        // Only plain files: a FIFO or device under that name must not stall start-up.
        if (!it->is_regular_file(ec)) {
            log::error(log::kApp, "Failed to read legacy script {}: not a regular file", quoted(path));
            continue;
        }
        auto text = platform::read_file(path);
        if (!text) {
            log::error(log::kApp, "Failed to read legacy script {}: {}", quoted(path), text.error().text);
            continue;
        }
        scripts[*id] = std::move(*text);
    }
    if (scripts.empty()) return;
    if (auto written = project::write_scripts_sheet(project, scripts); !written) {
        log::error(log::kApp, "Failed to save migrated scripts: {}", written.error().message);
        return;
    }
    log::info(log::kApp, "Migrated {} legacy script(s)", scripts.size());
}

}  // namespace

std::optional<std::uint32_t> legacy_script_id(std::string_view stem) {
    constexpr std::string_view prefix = "script_";
    if (!stem.starts_with(prefix)) return std::nullopt;
    auto digits = stem.substr(prefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (err != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

void migrate_legacy_storage(const std::optional<fs::path>& config_dir, project::SharedCuelist& cuelist,
                            project::SharedSetlist& setlist) {
    if (!config_dir) return;
    const auto project = *config_dir / "project.ods";
    std::error_code ec;
    if (fs::exists(project, ec)) return;
    log::info(log::kApp, "Found legacy storage, migrating!!!");
    migrate_cuelist(*config_dir, project, cuelist);
    migrate_setlist(*config_dir, project, setlist);
    migrate_scripts(*config_dir, project);
}

}  // namespace nv::app
