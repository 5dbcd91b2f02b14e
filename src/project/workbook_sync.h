#pragma once
// What the save of the project workbook shares with the rest of the program: a look at the file
// (stat), LibreOffice's lock file beside it, the running lists, and what a merge of someone else's
// save made them take. The live workbook itself is project/document/live_workbook.h.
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

}  // namespace nv::project
