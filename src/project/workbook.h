#pragma once
// The project workbook (project.ods) and exported project files: four sheets, each owned by one
// reader/writer pair. Every writer rewrites only its own sheets (moving them to the end): the
// file's other sheets and archive members pass through byte for byte, and what another program
// formatted in our sheets stays on the cells kept. The file is written through one temporary
// sibling renamed over it, all under one process-wide lock so writes never interleave.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/cuelist.h"
#include "project/file_fingerprint.h"
#include "project/ods.h"
#include "project/ods_rewrite.h"
#include "project/setlist.h"
#include "project/workbook_notes.h"

namespace nv::project {

struct IoError {
    enum class Kind { NotFound, PermissionDenied, Other };
    Kind kind = Kind::Other;
    std::string message;
};

// The "meta" sheet's rows of other keys than ours, key and value as shown: a person's own, kept
// to be written back with our row.
using MetaRows = std::vector<std::pair<std::string, std::string>>;

// The project name, shared by reference count behind a reader-writer lock.
struct ProjectMeta {
    mutable std::shared_mutex lock;
    std::string project_name;
    MetaRows other_rows;
};

using ScriptMap = std::map<std::uint32_t, std::string>;

CuelistManager read_cuelist_sheet(const std::filesystem::path& path);
std::expected<void, IoError> write_cuelist_sheet(const std::map<std::string, std::vector<CueEntry>>& cues,
                                                 const std::filesystem::path& path);

// Most data rows read from one sheet (repeated rows included).
inline constexpr std::uint64_t kMaxDataRows = 100'000;

// A new setlist with fuzzy matching on and threshold 0.8.
SetlistManager read_setlist_sheet(const std::filesystem::path& path, double fps);
std::expected<void, IoError> write_setlist_sheet(const SetlistManager& setlist, const std::filesystem::path& path,
                                                 double fps);

std::shared_ptr<ProjectMeta> read_meta_sheet(const std::filesystem::path& path);
void write_meta_sheet(const ProjectMeta& meta, const std::filesystem::path& path);

std::expected<ScriptMap, IoError> read_scripts_sheet(const std::filesystem::path& path);
std::expected<void, IoError> write_scripts_sheet(const std::filesystem::path& path, const ScriptMap& scripts);
// Reads the "scripts" sheet, lets `edit` change it and writes it back, all in one hold of
// workbook_file_lock(), so a writer in between loses nothing. `edit` returns false when it
// changed nothing: then nothing is written. A missing file starts a new workbook; a sheet that
// holds more rows than can be read is refused, as writing it back would drop the rest.
std::expected<void, IoError> update_scripts_sheet(const std::filesystem::path& path,
                                                  const std::function<bool(ScriptMap&)>& edit);

// The sheets read from a workbook already in memory (what the path readers above do after
// loading the file).
// A list that could not be written back whole (more rows than can be read, or past a limit of
// sheet_limits.h) comes with cut_on_reading set.
CuelistManager cuelist_from_workbook(const ods::Workbook& workbook);
SetlistManager setlist_from_workbook(const ods::Workbook& workbook, double fps);
std::string project_name_from_workbook(const ods::Workbook& workbook);
MetaRows other_meta_rows(const ods::Workbook& workbook);
// `cut`, when given, is set when the sheet holds more rows than can be read.
ScriptMap scripts_from_workbook(const ods::Workbook& workbook, bool* cut = nullptr);

// Why our sheets in a workbook cannot be read by their headers: the first whose header names
// some of our columns but not all of them. None when every sheet of ours can be read.
std::optional<std::string> header_refusal(const ods::Workbook& workbook);

// The stored project as the program starts with it, from one load of the file; a file that is
// missing or cannot be read gives empty sheets.
struct StoredProject {
    std::shared_ptr<ProjectMeta> meta;
    SetlistManager setlist;
    CuelistManager cuelist;
    // Empty when the file was read or is missing; otherwise why the existing file could not be
    // read, so the caller can say so and keep the file rather than save empty sheets over it.
    std::string unreadable;
    ScriptMap scripts;
    // The version of ours the file was made from (the meta sheet's revision row); empty: none.
    std::string revision;
    // Cue rows given a new Id on reading, by that Id: where they were in the file.
    RowOrigins cue_origins;
};
// A sheet read cut short, or one past a limit, is held that way too, with unwritable_sheet_text.
// The lists' byte budgets are cut to the room the file leaves under the content limit
// (fit_to_room), so that what the session adds can always be written back into it.
StoredProject read_project(const std::filesystem::path& path, double fps);
// The same from the file's bytes: the one reader of our sheets, at start and for every merge.
StoredProject read_project_bytes(std::string_view bytes, double fps);
// Lowers the lists' byte budgets, when a workbook's content.xml of `content_bytes` leaves less
// room under ods::kMaxContentBytes than both may still take, to shares of that room by what each
// may still take.
void fit_to_room(CuelistManager& cuelist, SetlistManager& setlist, std::uint64_t content_bytes);
// Why a sheet read could not be written back: the list's limit_refusal, else `cut` (more rows
// than can be read); none when it can.
std::optional<std::string> unwritable_sheet_text(std::string_view sheet, bool cut,
                                                 const std::optional<std::string>& refusal);

// The sheets as the writers store them.
ods::Sheet cuelist_sheet(const std::map<std::string, std::vector<CueEntry>>& cues);
ods::Sheet setlist_sheet(const SetlistManager& setlist, double fps);
// The meta sheet's row that names the version of the file the program wrote: a copy saved elsewhere
// keeps it, and says so which version it was made from.
inline constexpr std::string_view kRevisionKey = "program_revision";
ods::Sheet meta_sheet(const std::string& project_name, const MetaRows& other_rows = {},
                      std::string_view revision = {});
// The revision the meta sheet names; empty when none.
std::string revision_from_workbook(const ods::Workbook& workbook);
ods::Sheet scripts_sheet(const ScriptMap& scripts);

// Keeps a workbook that is about to be replaced as <dir>/backups/project-unreadable-<stamp>.ods,
// logging where it went; returns that path.
std::expected<std::filesystem::path, IoError> move_unreadable(const std::filesystem::path& path);

// Log target of the setlist writer, which also reports a workbook moved aside.
inline constexpr std::string_view kSetlistLogTarget = "NembraViewer3::setlist";

// Replaces these sheets (moved last, in this order) in one write of the file: one temporary
// sibling renamed over it, so a cut leaves all of them old or all new. A missing file starts a
// fresh workbook; one that is no readable ODS is replaced, with a warning under `log_target`,
// after moving it to backups/ when it is a damaged workbook.
// `written`, when given, gets the file as this write made it.
std::expected<void, IoError> write_sheets(const std::filesystem::path& path, std::vector<ods::Sheet> sheets,
                                          std::string_view log_target, FileFingerprint* written = nullptr);
// One of our sheets as write_sheets takes it, made already.
ods::NewSheet made_sheet(ods::Sheet sheet);
// The same, for sheets made as they are written.
std::expected<void, IoError> write_sheets(const std::filesystem::path& path, std::vector<ods::NewSheet> sheets,
                                          std::string_view log_target, FileFingerprint* written = nullptr);
// The cue-list sheet made as it is written, a run of a track's cues at a time, each run told
// apart from the runs the last write of the file wrote: a run that is the same is not made again.
ods::NewSheet cuelist_new_sheet(std::shared_ptr<const msg::CueMap> cues);

// A workbook's bytes as a rewrite made them, and what it let go of a person's additions.
struct RewrittenWorkbook {
    std::string bytes;
    std::optional<DroppedAdditions> dropped;
};
// Our sheets rewritten into the workbook's `bytes` (empty: a new one) as write_sheets makes them,
// without storing: a write that lets a person's additions go keeps the file in backups/ first.
// `origins` tells where rows whose key the reader or a merge changed were in `bytes`, so what a
// person added to them follows them.
std::expected<RewrittenWorkbook, IoError> rewritten_workbook(const std::filesystem::path& path, std::string_view bytes,
                                                             const std::vector<ods::NewSheet>& sheets,
                                                             const SheetOrigins& origins = {});

// Everything a project workbook holds, written by write_project_sheets in one update.
struct ProjectSheets {
    std::map<std::string, std::vector<CueEntry>> cues;
    SetlistManager setlist;
    double fps = 30.0;
    std::string project_name;
    std::optional<ScriptMap> scripts;  // none: the file's "scripts" sheet stays as it is
    MetaRows meta_rows = {};
};
// Replaces the sheets in one rewrite of the file; other sheets stay. A file that is no readable
// ODS is replaced as write_sheets does. `dropped`, when given, gets what the write let go of a
// person's additions, if anything.
std::expected<void, IoError> write_project_sheets(const std::filesystem::path& path, const ProjectSheets& project,
                                                  FileFingerprint* written = nullptr,
                                                  std::optional<DroppedAdditions>* dropped = nullptr);

// Unlike read_ods_workbook, a missing file is an error too. With `only`, just the sheets of those
// names are read: an import does not fail on a sheet it never uses. Names match as LibreOffice
// matches them, without regard to case; two sheets of one name are refused.
std::expected<ods::Workbook, IoError> load_ods_workbook(const std::filesystem::path& path,
                                                        std::span<const std::string_view> only = {});

// A missing file gives an empty workbook; other open failures and unreadable files are errors.
std::expected<ods::Workbook, IoError> read_ods_workbook(const std::filesystem::path& path);

// Writes the workbook to a temporary file beside `path` and renames it over `path`.
std::expected<void, IoError> save_ods_workbook(const ods::Workbook& workbook, const std::filesystem::path& path);

// Held by every read-modify-write of a workbook file in this process.
std::mutex& workbook_file_lock();

}  // namespace nv::project
