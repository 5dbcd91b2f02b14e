#pragma once
// Moving project data between the running program and workbook files the user picks: Export
// Project, Import Project (with a backup of the current project workbook) and Export cue list.
// Each is a one-shot task started on the UI thread; it waits for its dialog through FileDialogs
// and does its file work on the UI thread when the dialog closes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/clock.h"
#include "msg/deck_command.h"
#include "project/cuelist.h"
#include "project/file_dialogs.h"
#include "project/setlist.h"
#include "project/workbook.h"

namespace nv::project {

// Asks the script engine to drop its compiled scripts and compile again, from the project
// workbook's "scripts" sheet, the scripts of these cues and the global script. Fire and forget.
using ReloadScripts = std::function<void(std::vector<std::uint32_t> cue_ids)>;

// The shared state the file actions work on, cloned by the starting handler.
struct ProjectFiles {
    std::function<double()> frame_rate;  // the decks' frame rate; unset: 30
    std::shared_ptr<SharedCuelist> cuelist;
    std::shared_ptr<SharedSetlist> setlist;
    std::shared_ptr<ProjectMeta> meta;
    ReloadScripts reload_scripts;
    core::Sender<msg::DeckCommand> deck_commands;
    std::filesystem::path project_file;                // project_file_path()
    std::optional<std::filesystem::path> config_dir;   // backups go to <config>/backups
    std::filesystem::path documents_dir;               // empty: "."
    const core::Clock* clock = &core::system_clock();  // local stamp of backups
    // Told what an import's write of project_file let go of a person's additions, for the windows.
    std::function<void(DroppedAdditions)> dropped_additions;
};

// <config>/project.ods, or "project.ods" when there is no configuration folder.
std::filesystem::path project_file_path();
// $HOME/Documents when it is a folder, else empty.
std::filesystem::path documents_dir();

void set_project_name(ProjectMeta& meta, std::string name);

void export_project(std::shared_ptr<ProjectFiles> files, std::shared_ptr<FileDialogs> dialogs);
void import_project(std::shared_ptr<ProjectFiles> files, std::shared_ptr<FileDialogs> dialogs);
void export_cue_list(std::shared_ptr<ProjectFiles> files, std::shared_ptr<FileDialogs> dialogs);

// Writes the cue list, setlist, project name and the scripts stored in the project workbook
// into `path`; false when the cue-list or setlist part failed.
bool export_project_to(const ProjectFiles& files, const std::filesystem::path& path);

enum class BackupOutcome { NotNeeded, Made, Failed };
// Copies the project workbook to <config>/backups/project-<local %Y%m%d_%H%M%S>.ods; a second
// backup in the same second gets "-2", "-3", ... so no backup is ever replaced.
BackupOutcome backup_project_file(const ProjectFiles& files);

struct ImportOutcome {
    bool imported = false;
    bool backed_up = false;
    // The limit the chosen file is past, in the reader's words; empty for other refusals.
    std::string limit;
};
// Reads and checks the whole chosen workbook first; only then backs up the project workbook,
// writes the imported project into it (its sheets in one update; a project without scripts
// leaves the stored "scripts" sheet as it was) and replaces the cue list, setlist and project
// name in memory. Any failure before that changes nothing.
ImportOutcome import_project_from(const ProjectFiles& files, const std::filesystem::path& chosen);

// The text of the import's error dialog for the chosen file's name; a file past a limit gets the
// limit's own text.
std::string import_failed_text(const std::string& file_name, bool backed_up, const std::string& limit = {});

}  // namespace nv::project
