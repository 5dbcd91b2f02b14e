#pragma once
// The project workbook as one document: everything the program knows of the file (what is on disk
// as far as it knows, the versions it wrote, a hold and its cause) and the save cycle that keeps
// the file and the program's lists together while a person edits the file elsewhere.
//
// Each version the program writes carries a revision in the meta sheet. A copy of the file that
// someone else saves (LibreOffice, an older copy put back) still carries the revision it was made
// from: that version is the merge's exact base. A row the program added after it is no row the
// person deleted; a row the person deleted goes unless the program changed it since.
//
// No Qt and no file system here: the file is reached through a port, its bytes through a format,
// so every order of events can be walked in a test.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "project/file_fingerprint.h"
#include "project/workbook_merge.h"

namespace nv::project::document {

// What the file holds of ours: the lists, and the revision of the version they were made from
// (empty: none, a file no version of this program wrote).
struct FileContent {
    WorkbookLists lists;
    std::string revision;
    // The Ids the reader gave rows that had none of their own in the file (none, or one another
    // row holds), which the file holds only once the program writes them. They follow the rows'
    // order in the file, so a copy's next save may give its rows others.
    std::set<std::uint32_t> given_ids;
};

// The file's bytes as the document reads and writes them.
struct DocumentFormat {
    // The lists of a file's bytes, or why they cannot be read.
    std::function<std::expected<FileContent, std::string>(std::string_view bytes)> read;
    // The bytes of `old` (empty: a new file) with our sheets holding `lists` as `revision`.
    std::function<std::expected<std::string, std::string>(std::string_view old, const WorkbookLists& lists,
                                                          std::string_view revision)>
        write;
    // Setlist times closer than this count as the same (seconds).
    double time_tolerance = 1.0 / 60.0;
    // Told of each merge before the write that follows it (the Ids cues took, for what a person
    // added to their rows to follow them).
    std::function<void(const MergeResult&)> merged;
    // Gives the Ids of cues the file added (unset: the merge's own count).
    ClaimCueId claim_id;
};

// What put_file found: the bytes that were in place of the one expected, if it was another.
struct PutOutcome {
    std::optional<std::string> came_out;
    FileFingerprint written;
};

// What the document needs of the file system.
struct DocumentPort {
    // The workbook's size, time and inode (no digest); exists false when there is none.
    std::function<FileFingerprint()> stat;
    // Whether another program holds the file open (LibreOffice's lock file lies beside it).
    std::function<bool()> locked_elsewhere;
    std::function<std::expected<std::string, std::string>()> read;
    // Puts `bytes` in the file's place in one step when the file is still `expected` (exists false:
    // when there is still none); what was there instead comes back.
    std::function<std::expected<PutOutcome, std::string>(std::string_view bytes, const FileFingerprint& expected)> put;
    // Keeps `bytes` in backups/ as a copy of `kind`; returns where it went.
    std::function<std::expected<std::string, std::string>(std::string_view kind, std::string_view bytes)> keep;
    std::function<core::Sha256Digest(std::string_view)> digest;
};

// What one save cycle did, for the caller to log, publish and show.
struct CycleResult {
    // Someone else's save was read and merged: the program's lists must become `lists`.
    bool merged_outside = false;
    std::optional<WorkbookLists> take;
    bool wrote = false;
    // The file now holds the program's lists (those given, with `take` applied).
    bool on_disk = false;
    // Why not, when not on disk.
    std::string not_saved;
    // Set while the file cannot be read: why.
    std::string held;
    // One line each: decisions that let a change go or renumbered a row, what was kept where, a
    // hold taken or let go, a file removed.
    std::vector<std::string> lines;
    // The decisions alone, for the window.
    std::vector<std::string> conflicts;
    std::vector<std::string> backups;
    // Cues the file added that took another Id in the merge: the Id they had, the one they take.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> renumbered;
};

class WorkbookDocument {
public:
    // `run` tells this run's revisions from every other's.
    WorkbookDocument(DocumentPort port, DocumentFormat format, std::string run);

    // Versions written before this run (kept beside the file at the last exit), by revision; the
    // last of them is what the program last wrote.
    void remember(std::string revision, WorkbookLists lists);
    void remember_last_written(std::string revision);

    // The file as the program starts with it. A missing file gives empty lists; one that cannot
    // be read gives its cause (the caller holds it for the person). A file changed since the
    // program last wrote it (a copy saved after the last exit) is merged with that last write.
    struct Opened {
        WorkbookLists lists;
        std::string unreadable;
        // The lists differ from the file's: a write is due.
        bool write_due = false;
        std::vector<std::string> lines;
        std::vector<std::string> backups;
    };
    Opened open();

    // Whether a cycle has work even if the program's lists did not change: the file changed on
    // disk, or is held, or the lock came or went.
    bool outside_change() const;

    // One save: looks at the file, reads and merges it when someone else changed it, and writes
    // `ours` (merged) when the file does not hold it. `changed`: ours differs from what the last
    // cycle was given.
    CycleResult cycle(const WorkbookLists& ours, bool changed);

    bool held() const { return held_.has_value(); }
    // Held, and the file is as it was when it could not be read: a cycle would only say so.
    bool still_held() const { return held_ && port_.stat().same_stat(held_at_) && held_at_.exists; }
    std::string held_cause() const { return held_.value_or(""); }
    // The revision and lists of the version on disk as far as the document knows.
    const FileContent& on_disk() const { return disk_; }
    // Versions an open copy elsewhere may have been made from, newest last (for keeping at exit).
    std::vector<std::pair<std::string, const WorkbookLists*>> open_versions() const;
    const std::string& last_written() const { return last_written_; }
    // The file's bytes as the program last wrote them, while the file on disk is that write.
    std::optional<std::string_view> last_written_bytes() const;
    // The bytes of a workbook of `lists` alone (a backup of the program's lists).
    std::expected<std::string, std::string> lists_file(const WorkbookLists& lists) const;

private:
    // The version a copy carrying `content` was made from: the exact version its revision names,
    // else none (then rows either side has are kept).
    WorkbookLists base_for(const FileContent& content, const WorkbookLists& ours, std::vector<std::string>& lines) const;
    // Reads the file after it changed; false when it cannot be read (the document is held).
    bool take_outside(const FileFingerprint& now, std::optional<std::string> bytes, WorkbookLists& ours,
                      CycleResult& result);
    void merge_bytes(const FileFingerprint& now, std::string bytes, const FileContent& theirs, WorkbookLists& ours,
                     CycleResult& result);
    void hold(std::string cause, const FileFingerprint& now, const WorkbookLists& ours, CycleResult& result);
    void keep_version(const std::string& revision, const WorkbookLists& lists);
    void note_lock();
    std::string next_revision();

    DocumentPort port_;
    DocumentFormat format_;
    std::string run_;
    std::uint64_t sequence_ = 0;

    // The file as last read or written (with its digest), and the bytes a rewrite starts from.
    FileFingerprint known_;
    std::string bytes_;
    FileContent disk_;
    std::optional<std::string> held_;
    FileFingerprint held_at_;  // the file as it was when it could not be read
    bool ids_due_ = false;  // the file lacks Ids the reader gave its rows: a write is due
    // Versions by revision, the oldest revision first in `order_`; a few are kept, and the one an
    // open copy was made from. A revision names the program's write first, then copies saved
    // elsewhere that carry it (a person's save goes on from it; an older copy put back does not).
    std::map<std::string, std::vector<WorkbookLists>> versions_;
    std::deque<std::string> order_;
    std::string last_written_;
    // By revision: the Ids the program gave rows of a copy made from it that the copy holds under
    // others, so its next save is read with them: a row the merge renumbered by the Id it has
    // there, a row the reader numbered (typed without Id, a copied row) by its place among those
    // in the copy's row order. The reader's Ids follow that order too, but they also move with
    // the largest Id the copy holds.
    struct CopyIds {
        std::map<std::uint32_t, std::uint32_t> by_id;
        std::vector<std::uint32_t> numbered;
    };
    std::map<std::string, CopyIds> copy_ids_;
    bool lock_seen_ = false;
    std::string opened_revision_;  // on disk when the lock appeared
};

// Most versions kept besides the one an open copy elsewhere was made from.
inline constexpr std::size_t kKeptVersions = 16;

}  // namespace nv::project::document
