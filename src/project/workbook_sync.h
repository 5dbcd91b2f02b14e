#pragma once
// The project workbook is a file a person edits in LibreOffice while the program runs. This keeps,
// per workbook, what the program last read from it or wrote to it (the file's size, time and
// content digest, and the lists as they were), notices before each write of the lists that someone
// else changed the file, and merges their change into the running lists (workbook_merge.h). The
// merge's base is the file as the person opened it: while LibreOffice's lock file is there, the
// lists as they were when it appeared; else what the program last read or wrote. A decision that
// lets a change of either side go is logged, and the file or the program's lists as they were go
// to backups/ first.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "project/file_fingerprint.h"
#include "project/workbook.h"
#include "project/workbook_merge.h"

namespace nv::project {

// The file's size, time and inode (no digest); a missing file has exists false.
FileFingerprint stat_fingerprint(const std::filesystem::path& path);

// LibreOffice's lock file for `path`: ".~lock.<name>#" beside it.
std::filesystem::path libreoffice_lock_path(const std::filesystem::path& path);

// read_project, remembering the file as read: the base of the first merge.
StoredProject read_tracked_project(const std::filesystem::path& path, double fps);

// The running program's lists, each under its own lock.
struct SharedLists {
    SharedCuelist* cuelist = nullptr;
    SharedSetlist* setlist = nullptr;
    ProjectMeta* meta = nullptr;
    double fps = 30.0;
};

// What the running program took from the file, to be published as an edit would be.
struct OutsideMerge {
    bool cues = false, setlist = false, meta = false;
    bool scripts = false;  // the file's "scripts" sheet is not the one last seen
    bool read = false;     // the file was changed elsewhere and read
};

// Before a write of the lists: when the file changed since this process last read or wrote it,
// merges the file's lists into the shared ones (their write locks held only for the merge) and
// says what changed. A file removed meanwhile is said in the log and written anew. A file changed
// into one that cannot be read is the person's: it is held (hold_workbook) and kept as it is, the
// program's lists go to backups/, and the error says so; the next call tries it again.
std::expected<OutsideMerge, std::string> merge_outside_change(const std::filesystem::path& path,
                                                              const SharedLists& lists);

// After the program wrote the lists `written` into the file, which the write saw as `file`: they
// are the base of the next merge, and a file unlike `file` is someone else's.
void note_workbook_written(const std::filesystem::path& path, WorkbookLists written, const FileFingerprint& file);

// After the program's own change of the "scripts" sheet from `before` to `after`: when `before`
// is the sheet as last seen, `after` is, so that change is not taken for someone else's.
void note_scripts_written(const std::filesystem::path& path, const ScriptMap& before, const ScriptMap& after);

// Forgets what was seen of the file (tests, and a file replaced as a whole).
void forget_workbook(const std::filesystem::path& path);

}  // namespace nv::project
