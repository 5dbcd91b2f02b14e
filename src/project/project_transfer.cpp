#include "project/project_transfer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "core/log.h"
#include "project/export_failed.h"
#include "project/text_util.h"
#include "settings/config_dir.h"

namespace nv::project {
namespace {

namespace fs = std::filesystem;
using log::kApp;

std::string esc(std::string_view text) { return log::escape_control(text); }

fs::path or_dot(const fs::path& folder) { return folder.empty() ? fs::path(".") : folder; }

FileDialogRequest ods_request(std::string filter, std::optional<fs::path> start, std::optional<std::string> proposed) {
    return FileDialogRequest{std::move(filter), "ods", std::move(start), std::move(proposed)};
}

double frame_rate(const ProjectFiles& files) { return files.frame_rate ? files.frame_rate() : 30.0; }

// The project workbook's sheets as read from an imported file.
struct ImportedProject {
    CuelistManager cues;
    SetlistManager setlist;
    std::string project_name;
    ScriptMap scripts;
};

std::expected<ImportedProject, std::string> read_imported(const fs::path& chosen, double fps) {
    // Only a workbook is a project file; the extension decides like the cue-list import.
    if (const auto ext = file_extension(chosen); ext != "ods")
        return std::unexpected("Unsupported file extension: " + ext);
    static constexpr std::string_view kOnly[] = {"cuelist", "setlist", "meta", "scripts"};
    auto workbook = load_ods_workbook(chosen, kOnly);
    if (!workbook) return std::unexpected(workbook.error().message);
    const bool any =
        workbook->find("cuelist") || workbook->find("setlist") || workbook->find("meta") || workbook->find("scripts");
    if (!any) return std::unexpected(std::string("the workbook holds no project sheets"));
    ImportedProject project;
    project.cues = cuelist_from_workbook(*workbook);
    project.setlist = setlist_from_workbook(*workbook, fps);
    project.project_name = project_name_from_workbook(*workbook);
    bool scripts_cut = false;
    project.scripts = scripts_from_workbook(*workbook, &scripts_cut);
    // A sheet read cut short would replace the project's with a part of itself.
    for (const auto& [sheet, cut] :
         {std::pair{"cuelist", project.cues.cut_on_reading}, std::pair{"setlist", project.setlist.cut_on_reading},
          std::pair{"scripts", scripts_cut}})
        if (cut)
            return std::unexpected(
                fmt::format("the \"{}\" sheet holds more than the {} rows a project holds", sheet, kMaxDataRows));
    return project;
}

void send(ProjectFiles& files, msg::DeckCommand command) {
    // A closed channel means the UI is going away: nothing left to refresh.
    (void)files.deck_commands.send(std::move(command));
}

void after_import(ProjectFiles& files) {
    if (files.reload_scripts) files.reload_scripts(all_cue_ids(*files.cuelist));
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        send(files, msg::deck_command::RefreshDeckCues{deck});
        send(files, msg::deck_command::ReloadDeck{deck});
    }
    send(files, msg::deck_command::RefreshCueList{});
    send(files, msg::deck_command::RefreshSetlist{});
}

}  // namespace

fs::path project_file_path() {
    const auto dir = settings::user_config_dir();
    return dir ? *dir / "project.ods" : fs::path("project.ods");
}

fs::path documents_dir() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    std::error_code ec;
    const fs::path dir = fs::path(home) / "Documents";
    return fs::is_directory(dir, ec) ? dir : fs::path{};
}

void set_project_name(ProjectMeta& meta, std::string name) {
    std::unique_lock write(meta.lock);
    meta.project_name = std::move(name);
}

std::string import_failed_text(const std::string& file_name, bool backed_up, const std::string& limit) {
    // Past a limit the file may well be ours: the limit says what to do, not "pick another".
    std::string text =
        limit.empty() ? fmt::format("Couldn't import {}.\n\nPick a project exported from Nembra Viewer (.ods).", file_name)
                      : fmt::format("Couldn't import {}: {}.", file_name, limit);
    if (backed_up) text += " Your previous project was backed up to the backups folder first.";
    return text;
}

// ---------- export ----------

namespace {

// The export's writes; the error is the failed part's, for the person's dialog.
std::expected<void, std::string> write_export(const ProjectFiles& files, const fs::path& path) {
    // One rewrite of the chosen file, which the save dialog asked to replace when it existed: a
    // file that is no workbook is replaced, a damaged workbook kept in backups/ first.
    ProjectSheets sheets;
    sheets.fps = frame_rate(files);
    {
        std::shared_lock read(files.cuelist->lock);
        sheets.cues = files.cuelist->manager.cues;
    }
    {
        std::lock_guard lock(files.setlist->lock);
        sheets.setlist.titles = files.setlist->manager.titles;
        sheets.setlist.times = files.setlist->manager.times;
    }
    {
        std::shared_lock read(files.meta->lock);
        sheets.project_name = files.meta->project_name;
        sheets.meta_rows = files.meta->other_rows;
    }
    // The scripts stored on disk, not what the engine holds in memory.
    auto scripts = read_scripts_sheet(files.project_file);
    if (!scripts)
        log::error(kApp, "Failed to read local scripts for export: {}", esc(scripts.error().message));
    else if (!scripts->empty())
        sheets.scripts = std::move(*scripts);
    if (auto r = write_project_sheets(path, sheets); !r) {
        log::error(kApp, "Failed to export project to {}: {}", quoted_path(path), esc(r.error().message));
        return std::unexpected(r.error().message);
    }
    return {};
}

}  // namespace

bool export_project_to(const ProjectFiles& files, const fs::path& path) {
    return write_export(files, path).has_value();
}

void export_project(std::shared_ptr<ProjectFiles> files, std::shared_ptr<FileDialogs> dialogs) {
    auto request = ods_request("ODS files", or_dot(files->documents_dir), "project.ods");
    dialogs->save_file(request, [files, dialogs](std::optional<fs::path> chosen) {
        if (!chosen) return;
        if (!is_valid_utf8(chosen->native())) {
            log::error(kApp, "Export path is not valid UTF-8: {}", quoted_path(*chosen));
            return show_export_failed(*dialogs, *chosen, "its path is not valid UTF-8");
        }
        if (auto written = write_export(*files, *chosen); !written)
            show_export_failed(*dialogs, *chosen, written.error());
    });
}

namespace {

void write_cue_list_export(const ProjectFiles& files, FileDialogs& dialogs, const fs::path& path) {
    ods::Sheet sheet;
    {
        std::shared_lock read(files.cuelist->lock);
        sheet = cuelist_sheet(files.cuelist->manager.cues);
    }
    // A damaged workbook in the chosen file's place is kept in backups/ first.
    std::vector<ods::Sheet> sheets;
    sheets.push_back(std::move(sheet));
    const auto written = write_sheets(path, std::move(sheets), kApp);
    // Shown after the lock goes: nothing should wait on the cue list while a dialog is up.
    if (!written) {
        log::error(kApp, "Failed to export cuelist to {}: {}", quoted_path(path), esc(written.error().message));
        show_export_failed(dialogs, path, written.error().message);
    }
}

}  // namespace

void export_cue_list(std::shared_ptr<ProjectFiles> files, std::shared_ptr<FileDialogs> dialogs) {
    const auto config = settings::user_config_dir();
    auto request = ods_request("ODS spreadsheet", config ? *config : fs::path("."), "cuelist.ods");
    dialogs->save_file(request, [files, dialogs](std::optional<fs::path> chosen) {
        if (!chosen) return;
        fs::path path = *chosen;
        path.replace_extension("ods");
        // The dialog asked about the file chosen; another name of ours replaces nothing unasked.
        std::error_code ec;
        if (path != *chosen && fs::exists(fs::symlink_status(path, ec)))
            return dialogs->ask_replace(path, [files, dialogs, path](bool replace) {
                if (replace) write_cue_list_export(*files, *dialogs, path);
            });
        write_cue_list_export(*files, *dialogs, path);
    });
}

// ---------- import ----------

BackupOutcome backup_project_file(const ProjectFiles& files) {
    std::error_code ec;
    if (!fs::exists(files.project_file, ec) || !files.config_dir) return BackupOutcome::NotNeeded;
    const fs::path dir = *files.config_dir / "backups";
    fs::create_directories(dir, ec);
    if (ec) {
        log::error(kApp, "Failed to create backups directory: {}", esc(ec.message()));
        return BackupOutcome::Failed;
    }
    const std::string stamp = local_file_stamp(std::chrono::system_clock::to_time_t(files.clock->system_now()));
    for (int n = 1; n < 1000; ++n) {
        const fs::path target =
            dir / (n == 1 ? fmt::format("project-{}.ods", stamp) : fmt::format("project-{}-{}.ods", stamp, n));
        // No overwrite: an earlier backup of the same second is kept.
        if (fs::copy_file(files.project_file, target, fs::copy_options::none, ec)) {
            log::info(kApp, "Backed up previous project file to {}", quoted_path(target));
            return BackupOutcome::Made;
        }
        if (ec != std::errc::file_exists) break;
    }
    log::error(kApp, "Failed to back up project file: {}", esc(ec ? ec.message() : "no free backup name"));
    return BackupOutcome::Failed;
}

ImportOutcome import_project_from(const ProjectFiles& files, const fs::path& chosen) {
    ImportOutcome outcome;
    if (!is_valid_utf8(files.project_file.native())) {
        log::error(kApp, "Project path is not valid UTF-8: {}", quoted_path(files.project_file));
        return outcome;
    }
    const double fps = frame_rate(files);
    auto project = read_imported(chosen, fps);
    if (!project) {
        log::error(kApp, "Failed to import cuelist: {}", esc(project.error()));
        // The reader's and the row count's refusals all name "the limit of" or the rows a project holds.
        if (project.error().find("the limit of ") != std::string::npos ||
            project.error().find(" rows a project holds") != std::string::npos)
            outcome.limit = project.error();
        return outcome;
    }
    // The imported sheets replace the stored ones, so nothing is written before a backup
    // exists (or there is nothing to back up).
    const auto backup = backup_project_file(files);
    if (backup == BackupOutcome::Failed) return outcome;
    outcome.backed_up = backup == BackupOutcome::Made;
    // A project without scripts leaves the stored ones, the global script included, as they are.
    ProjectSheets sheets{project->cues.cues, project->setlist, fps, project->project_name, std::nullopt};
    if (!project->scripts.empty()) sheets.scripts = std::move(project->scripts);
    std::optional<DroppedAdditions> dropped;
    if (auto saved = write_project_sheets(files.project_file, sheets, nullptr, &dropped); !saved) {
        log::error(kApp, "Failed to import scripts: {}", esc(saved.error().message));
        return outcome;
    }
    if (dropped && files.dropped_additions) files.dropped_additions(std::move(*dropped));
    {
        std::unique_lock write(files.cuelist->lock);
        files.cuelist->manager = std::move(project->cues);
        files.cuelist->publish();
    }
    {
        std::lock_guard lock(files.setlist->lock);
        files.setlist->manager.titles = std::move(project->setlist.titles);
        files.setlist->manager.times = std::move(project->setlist.times);
        files.setlist->manager.cut_on_reading = false;
    }
    set_project_name(*files.meta, std::move(project->project_name));
    outcome.imported = true;
    return outcome;
}

void import_project(std::shared_ptr<ProjectFiles> files, std::shared_ptr<FileDialogs> dialogs) {
    auto request = ods_request("ODS files", or_dot(files->documents_dir), std::nullopt);
    dialogs->open_file(request, [files, dialogs](std::optional<fs::path> chosen) {
        if (!chosen) return;
        const auto outcome = import_project_from(*files, *chosen);
        if (outcome.imported) {
            after_import(*files);
            return;
        }
        log::error(kApp, "Failed to import project from {}", quoted_path(*chosen));
        const std::string name = chosen->filename().native();
        dialogs->show_error("Import failed",
                            import_failed_text(is_valid_utf8(name) ? name : "", outcome.backed_up,
                                               log::escape_control(outcome.limit)),
                            [] {});
    });
}

}  // namespace nv::project
