#include "app/legacy_migration.h"

#include <charconv>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "platform/files.h"
#include "project/setlist_import.h"
#include "project/workbook.h"

namespace nv::app {
namespace fs = std::filesystem;

namespace {

constexpr double kLegacySetlistFps = 30.0;

std::string quoted(const fs::path& path) { return "\"" + log::escape_control(path.string()) + "\""; }

// What the migration writes: each imported part's sheet and name.
struct Imported {
    std::vector<project::ods::Sheet> sheets;
    std::vector<const char*> parts;
};

void migrate_cuelist(const fs::path& dir, project::SharedCuelist& cuelist, Imported& out) {
    const auto csv = dir / "cuelist.csv";
    std::error_code ec;
    if (!fs::exists(csv, ec)) return;
    std::unique_lock lock(cuelist.lock);
    if (auto imported = project::import_cue_list(cuelist.manager, csv); !imported) {
        log::error(log::kApp, "Failed to migrate legacy cuelist: {}", imported.error());
        return;
    }
    out.sheets.push_back(project::cuelist_sheet(cuelist.manager.cues));
    out.parts.push_back("cuelist");
}

void migrate_setlist(const fs::path& dir, project::SharedSetlist& setlist, Imported& out) {
    const auto csv = dir / "setlist.csv";
    std::error_code ec;
    if (!fs::exists(csv, ec)) return;
    std::lock_guard lock(setlist.lock);
    if (auto imported = project::import_setlist(setlist.manager, csv, kLegacySetlistFps); !imported) {
        log::error(log::kApp, "Failed to migrate legacy setlist: {}", imported.error().message);
        return;
    }
    out.sheets.push_back(project::setlist_sheet(setlist.manager, kLegacySetlistFps));
    out.parts.push_back("setlist");
}

std::size_t migrate_scripts(const fs::path& dir, Imported& out) {
    std::error_code ec;
    fs::directory_iterator it(dir / "scripts", ec);
    if (ec) return 0;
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
    if (scripts.empty()) return 0;
    out.sheets.push_back(project::scripts_sheet(scripts));
    out.parts.push_back("scripts");
    return scripts.size();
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
    // Everything goes into the workbook in one write: a cut part-way leaves no workbook, so the
    // next start migrates again instead of starting without the parts not yet written.
    Imported imported;
    migrate_cuelist(*config_dir, cuelist, imported);
    migrate_setlist(*config_dir, setlist, imported);
    const std::size_t scripts = migrate_scripts(*config_dir, imported);
    if (imported.sheets.empty()) return;
    if (auto written = project::write_sheets(project, std::move(imported.sheets), log::kApp); !written) {
        for (const char* part : imported.parts)
            log::error(log::kApp, "Failed to save migrated {}: {}", part, written.error().message);
        return;
    }
    if (scripts > 0) log::info(log::kApp, "Migrated {} legacy script(s)", scripts);
}

}  // namespace nv::app
