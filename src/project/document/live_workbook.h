#pragma once
// project.ods while the program runs: the workbook document over the real file, its ODS bytes and
// the program's shared lists. One object per workbook, held by the program and used by its save
// thread (and by the exit once that thread has stopped); a cycle runs under its lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "project/document/workbook_document.h"
#include "project/workbook.h"
#include "project/workbook_notes.h"
#include "project/workbook_sync.h"

namespace nv::project {

// What one save did to the program's lists and the file.
struct LiveSave {
    bool on_disk = false;
    std::string not_saved;  // why not
    std::string held;       // the file cannot be read right now: why
    std::vector<std::string> conflicts;
    std::vector<std::string> backups;
    OutsideMerge taken;  // what the lists took from someone else's save
    // The last write of the file that let go of what a person added (this save's or an earlier one).
    std::optional<DroppedAdditions> dropped;
};

struct LiveContext;

class LiveWorkbook {
public:
    LiveWorkbook(std::filesystem::path path, double fps);
    ~LiveWorkbook();

    // The stored project as the program starts with it (read_project's result from one read of
    // the file), merged with the program's last write when a copy was saved over it after the
    // last exit. Logs what it decided.
    StoredProject open();

    // Whether a save has work although the lists did not change (a change on disk, a hold).
    bool outside_change() const;
    // One save of the running lists: merges a change made elsewhere into them (publishing it as an
    // edit would) and writes them when the file does not hold them. `changed`: the lists changed
    // since the last save that succeeded. Logs what it decided.
    LiveSave save(const SharedLists& lists, bool changed);
    // Held because the file could not be read during the run.
    bool held() const;
    // The running lists, for a save that the script engine asks for.
    void set_lists(const SharedLists& lists);
    // The script engine's change of the scripts sheet: `edit` changes the program's scripts (false:
    // nothing changed), and they are written with the lists before this returns.
    std::expected<void, std::string> update_scripts(const std::function<bool(ScriptMap&)>& edit);
    // What another writer of the file (an import) let go of a person's additions, reported with
    // the saves from now on as the document's own writes are.
    void note_dropped(DroppedAdditions dropped);
    // The program's lists beside a held file, in backups/; returns where.
    std::string keep_lists_beside(const SharedLists& lists);
    // At exit: the versions a copy open elsewhere may have been made from, kept beside the file
    // for the next start.
    void keep_for_next_start();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    double fps_;
    mutable std::mutex lock_;
    std::unique_ptr<document::WorkbookDocument> document_;
    std::shared_ptr<LiveContext> context_;
    ScriptMap scripts_;  // the program's scripts, as the engine stored them and merges gave them
    std::optional<SharedLists> lists_;
    LiveSave save_locked(const SharedLists& lists, bool changed);
    bool write_due_ = false;
};

// The folder beside the workbook that keeps versions for the next start: ".<name>.versions".
std::filesystem::path versions_folder(const std::filesystem::path& workbook);

}  // namespace nv::project
