#include "project/workbook_sync.h"

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/log.h"
#include "platform/files.h"
#include "project/text_util.h"
#include "project/workbook_hold.h"

namespace nv::project {
namespace {

constexpr std::uint64_t kMaxWorkbookFileBytes = 512ull << 20;

// What this process last saw of one workbook.
struct Seen {
    FileFingerprint file;
    WorkbookLists lists;
    ScriptMap scripts;
    bool held_here = false;  // held by merge_outside_change: the file changed into one it cannot read
    // While LibreOffice holds the file open (its lock file is there): the lists of the file as it
    // opened it. The person's save comes from those, not from what the program wrote since, so
    // they are the merge's base; a cue the program recorded meanwhile is no row the person deleted.
    std::optional<WorkbookLists> opened;
    std::int64_t lock_modified_ns = 0;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, Seen> files;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::string key_of(const std::filesystem::path& path) { return path.lexically_normal().string(); }

std::string shown(const std::filesystem::path& path) { return log::escape_control(path.string()); }

// A lock file made since the last look: the file was opened as the program last saw it.
void note_lock(Seen& seen, const FileFingerprint& lock) {
    if (!lock.exists) {
        seen.opened.reset();
    } else if (!seen.opened || lock.modified_ns != seen.lock_modified_ns) {
        seen.opened = seen.lists;
        seen.lock_modified_ns = lock.modified_ns;
    }
}

WorkbookLists lists_of(const CuelistManager& cuelist, const SetlistManager& setlist, const ProjectMeta& meta) {
    return WorkbookLists{cuelist.cues, setlist.titles, setlist.times, meta.project_name, meta.other_rows};
}

// The file's bytes with its fingerprint; an error names why it could not be read.
std::expected<std::pair<FileFingerprint, std::string>, std::string> read_seen(const std::filesystem::path& path) {
    FileFingerprint file = stat_fingerprint(path);
    auto bytes = platform::read_file(path, kMaxWorkbookFileBytes);
    if (!bytes) return std::unexpected(bytes.error().text);
    file.digest = core::sha256(*bytes);
    return std::pair{file, std::move(*bytes)};
}

// The lists the file holds, or why they cannot be merged (read as the start reads them).
struct FileSide {
    WorkbookLists lists;
    ScriptMap scripts;
};
std::expected<FileSide, std::string> lists_in(std::string_view bytes, double fps) {
    static constexpr std::string_view kOnly[] = {"setlist", "cuelist", "meta", "scripts"};
    auto workbook = ods::read_workbook(bytes, kOnly);
    if (!workbook) return std::unexpected(workbook.error());
    auto cuelist = cuelist_from_workbook(*workbook);
    if (auto held = unwritable_sheet_text("cuelist", cuelist.cut_on_reading, cuelist.limit_refusal()))
        return std::unexpected(*held);
    auto setlist = setlist_from_workbook(*workbook, fps);
    if (auto held = unwritable_sheet_text("setlist", setlist.cut_on_reading, setlist.limit_refusal()))
        return std::unexpected(*held);
    bool scripts_cut = false;
    FileSide side;
    side.scripts = scripts_from_workbook(*workbook, &scripts_cut);
    if (scripts_cut) return std::unexpected(std::string("the \"scripts\" sheet holds more rows than can be read"));
    side.lists = WorkbookLists{std::move(cuelist.cues), std::move(setlist.titles), std::move(setlist.times),
                               project_name_from_workbook(*workbook), other_meta_rows(*workbook)};
    return side;
}

// A free name in the workbook's backups/ folder.
std::expected<std::filesystem::path, std::string> backup_path(const std::filesystem::path& path,
                                                              std::string_view what) {
    std::error_code ec;
    const auto dir = path.parent_path() / "backups";
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    const std::string stamp = local_file_stamp(std::time(nullptr));
    std::filesystem::path target = dir / fmt::format("project-{}-{}.ods", what, stamp);
    for (int n = 2; std::filesystem::exists(target, ec) && n < 1000; ++n)
        target = dir / fmt::format("project-{}-{}-{}.ods", what, stamp, n);
    if (std::filesystem::exists(target, ec)) return std::unexpected(std::string("no free backup name"));
    return target;
}

// The file's bytes as the person saved them, kept in backups/.
void back_up_bytes(const std::filesystem::path& path, std::string_view bytes) {
    auto target = backup_path(path, "saved-elsewhere");
    std::expected<void, std::string> written =
        target ? platform::write_file_replacing(*target, bytes, 0600) : std::unexpected(target.error());
    if (!written) {
        log::error(log::kApp, "Failed to keep the workbook saved elsewhere in backups/: {}",
                   log::escape_control(written.error()));
        return;
    }
    log::warn(log::kApp, "Kept the workbook as saved elsewhere in {}", shown(*target));
}

// The program's lists, as they were before a merge or while the file cannot be read, in a workbook
// of their own in backups/.
void back_up_lists(const std::filesystem::path& path, const WorkbookLists& lists, double fps) {
    auto target = backup_path(path, "program");
    if (target) {
        ProjectSheets sheets;
        sheets.cues = lists.cues;
        sheets.setlist.titles = lists.titles;
        sheets.setlist.times = lists.times;
        sheets.fps = fps;
        sheets.project_name = lists.project_name;
        sheets.meta_rows = lists.meta_rows;
        if (auto written = write_project_sheets(*target, sheets); !written) {
            log::error(log::kApp, "Failed to keep the program's lists in backups/: {}",
                       log::escape_control(written.error().message));
            return;
        }
        log::warn(log::kApp, "Kept the program's lists in {}", shown(*target));
        return;
    }
    log::error(log::kApp, "Failed to keep the program's lists in backups/: {}", log::escape_control(target.error()));
}

// The running lists take the merged ones, as an edit would publish them.
void take_cues(SharedCuelist& shared, msg::CueMap cues) {
    auto& list = shared.manager;
    std::uint32_t top = 0;
    bool any = false;
    for (const auto& [title, track] : cues) {
        if (std::find(list.tracks.begin(), list.tracks.end(), title) == list.tracks.end()) list.tracks.push_back(title);
        for (const auto& cue : track)
            if (cue.id != GLOBAL_SCRIPT_ID) top = std::max(top, cue.id), any = true;
    }
    list.cues = std::move(cues);
    list.index = {};  // rebuilt from the cues at the next use
    for (const auto& [title, track] : list.cues) list.sort_track_cues(title);
    if (any && top + 1 != GLOBAL_SCRIPT_ID) list.next_id = std::max(list.next_id, top + 1);
    shared.publish();
}

}  // namespace

FileFingerprint stat_fingerprint(const std::filesystem::path& path) {
    FileFingerprint file;
    const auto st = platform::stat_file(path);
    if (!st) return file;
    file.exists = true;
    file.size = st->size;
    file.modified_ns = st->modified_ns;
    file.inode = st->inode;
    return file;
}

std::filesystem::path libreoffice_lock_path(const std::filesystem::path& path) {
    return path.parent_path() / (".~lock." + path.filename().string() + "#");
}

StoredProject read_tracked_project(const std::filesystem::path& path, double fps) {
    // Seen before it is read: a change in between is then one more to merge, never one missed.
    const FileFingerprint before = stat_fingerprint(path);
    auto read = read_seen(path);
    StoredProject project = read_project(path, fps);
    if (!project.unreadable.empty()) return project;
    Seen seen;
    seen.file = before;
    if (read && read->first.same_stat(before)) seen.file.digest = read->first.digest;
    seen.lists = lists_of(project.cuelist, project.setlist, *project.meta);
    if (auto scripts = read_scripts_sheet(path)) seen.scripts = std::move(*scripts);
    std::lock_guard lock(registry().lock);
    registry().files.insert_or_assign(key_of(path), std::move(seen));
    return project;
}

std::expected<OutsideMerge, std::string> merge_outside_change(const std::filesystem::path& path,
                                                              const SharedLists& lists) {
    OutsideMerge outcome;
    const FileFingerprint now = stat_fingerprint(path);
    const FileFingerprint lock_file = stat_fingerprint(libreoffice_lock_path(path));
    Seen seen;
    {
        std::lock_guard guard(registry().lock);
        const auto it = registry().files.find(key_of(path));
        if (it == registry().files.end()) return outcome;  // nothing seen yet: nothing to merge with
        // A file held since the start is the person's until they choose; the writers refuse it,
        // and once they choose, it is replaced: what was seen of it is of no more use.
        if (!it->second.held_here && held_workbook_cause(path)) {
            registry().files.erase(it);
            return outcome;
        }
        // The look before every write: two stats, nothing copied.
        if (!it->second.held_here && now.exists && now.same_stat(it->second.file)) {
            note_lock(it->second, lock_file);
            return outcome;
        }
        seen = it->second;
    }
    const auto store_seen = [&] {
        std::lock_guard lock(registry().lock);
        registry().files.insert_or_assign(key_of(path), seen);
    };
    const auto release = [&] {
        if (!seen.held_here) return;
        release_workbook(path);
        seen.held_here = false;
        log::info(log::kApp, "Project file {} can be read again; the program's changes are merged into it",
                  shown(path));
    };
    if (!now.exists) {
        if (seen.file.exists)
            log::warn(log::kApp,
                      "Project file {} was removed while the program ran; the program's project is "
                      "written anew",
                      shown(path));
        release();
        seen.file = now;
        note_lock(seen, lock_file);
        store_seen();
        return outcome;
    }
    // Whatever stops the merge holds the file: what cannot be read is not written over.
    const auto hold = [&](const std::string& cause) -> std::unexpected<std::string> {
        if (!seen.held_here) {
            hold_workbook(path, cause);
            seen.held_here = true;
            log::warn(log::kApp,
                      "Project file {} was changed elsewhere and cannot be read ({}); it is kept as it "
                      "is and the program writes nothing over it until it can be read",
                      shown(path), log::escape_control(cause));
        }
        WorkbookLists ours;
        if (lists.cuelist) {
            std::shared_lock lock(lists.cuelist->lock);
            ours.cues = lists.cuelist->manager.cues;
        }
        if (lists.setlist) {
            std::lock_guard lock(lists.setlist->lock);
            ours.titles = lists.setlist->manager.titles;
            ours.times = lists.setlist->manager.times;
        }
        if (lists.meta) {
            std::shared_lock lock(lists.meta->lock);
            ours.project_name = lists.meta->project_name;
            ours.meta_rows = lists.meta->other_rows;
        }
        back_up_lists(path, ours, lists.fps);
        seen.file = now;
        note_lock(seen, lock_file);
        store_seen();
        return std::unexpected(held_workbook_text(path, cause));
    };
    auto read = read_seen(path);
    if (!read) return hold(read.error());
    if (read->first.digest == seen.file.digest && !seen.held_here) {
        seen.file = read->first;  // touched, not changed
        note_lock(seen, lock_file);
        store_seen();
        return outcome;
    }
    auto theirs = lists_in(read->second, lists.fps);
    if (!theirs) return hold(theirs.error());
    release();
    log::info(log::kApp, "Project file {} was changed elsewhere; merging it before the program writes", shown(path));

    // Each list is merged under its own write lock, held for the merge alone.
    const WorkbookLists& base = seen.opened ? *seen.opened : seen.lists;
    MergeResult result;
    WorkbookLists ours;
    if (lists.cuelist) {
        // The cues are merged from a copy, outside the write lock that recording a cue waits for,
        // and taken when the list is still as copied; after two edits in between, under the lock.
        for (int attempt = 0;; ++attempt) {
            const bool locked_throughout = attempt == 2;
            std::unique_lock write(lists.cuelist->lock, std::defer_lock);
            if (locked_throughout) {
                write.lock();
                ours.cues = lists.cuelist->manager.cues;
            } else {
                std::shared_lock copy(lists.cuelist->lock);
                ours.cues = lists.cuelist->manager.cues;
            }
            MergeResult part;
            merge_cues(base, ours, theirs->lists, part);
            if (!locked_throughout) {
                write.lock();
                if (lists.cuelist->manager.cues != ours.cues) continue;  // edited meanwhile
            }
            if (part.cues_changed) take_cues(*lists.cuelist, part.merged.cues);
            result.merged.cues = std::move(part.merged.cues);
            result.cues_changed = part.cues_changed;
            result.ours_lost = part.ours_lost;
            result.theirs_lost = part.theirs_lost;
            result.notes = std::move(part.notes);
            break;
        }
    }
    if (lists.setlist) {
        std::lock_guard lock(lists.setlist->lock);
        auto& setlist = lists.setlist->manager;
        ours.titles = setlist.titles;
        ours.times = setlist.times;
        merge_setlists(base, ours, theirs->lists, 0.5 / std::max(lists.fps, 1.0), result);
        if (result.setlist_changed) {
            setlist.titles = result.merged.titles;
            setlist.times = result.merged.times;
            setlist.index = {};  // rebuilt from the titles at the next use
        }
    }
    if (lists.meta) {
        std::unique_lock lock(lists.meta->lock);
        ours.project_name = lists.meta->project_name;
        ours.meta_rows = lists.meta->other_rows;
        merge_meta(base, ours, theirs->lists, result);
        if (result.meta_changed) {
            lists.meta->project_name = result.merged.project_name;
            lists.meta->other_rows = result.merged.meta_rows;
        }
    }
    // One line for the whole merge: the log keeps a few lines a place, and a merge can decide
    // thousands of rows; the backups below hold every one of them.
    if (!result.notes.empty()) {
        constexpr std::size_t kNamed = 20;
        std::string named;
        for (std::size_t i = 0; i < std::min(result.notes.size(), kNamed); ++i)
            named += (i == 0 ? "" : "; ") + result.notes[i];
        if (result.notes.size() > kNamed) named += fmt::format("; and {} more", result.notes.size() - kNamed);
        log::warn(log::kApp, "Merging {}: {} decision(s) let a change go or gave a cue a new Id: {}", shown(path),
                  result.notes.size(), named);
    }
    // Nothing either side changed goes without a copy: the person's file as saved, and the
    // program's lists before the merge.
    if (result.theirs_lost || !result.notes.empty()) back_up_bytes(path, read->second);
    if (result.ours_lost) back_up_lists(path, ours, lists.fps);

    outcome.read = true;
    outcome.cues = result.cues_changed;
    outcome.setlist = result.setlist_changed;
    outcome.meta = result.meta_changed;
    outcome.scripts = theirs->scripts != seen.scripts;
    // The file's lists are the base until the program's next write replaces them; an open
    // LibreOffice holds them now.
    seen.file = read->first;
    seen.lists = std::move(theirs->lists);
    seen.opened.reset();
    if (lock_file.exists) {
        seen.opened = seen.lists;
        seen.lock_modified_ns = lock_file.modified_ns;
    }
    seen.scripts = std::move(theirs->scripts);
    store_seen();
    return outcome;
}

void note_workbook_written(const std::filesystem::path& path, WorkbookLists written, const FileFingerprint& file) {
    // Not read back: a save made elsewhere since the write would be taken for the program's own.
    // The scripts sheet passes through the lists' write as it was, so what was seen of it stays.
    std::lock_guard lock(registry().lock);
    auto& seen = registry().files[key_of(path)];
    seen.file = file;
    seen.lists = std::move(written);
}

void note_scripts_written(const std::filesystem::path& path, const ScriptMap& before, const ScriptMap& after) {
    std::lock_guard lock(registry().lock);
    const auto it = registry().files.find(key_of(path));
    if (it != registry().files.end() && it->second.scripts == before) it->second.scripts = after;
}

void forget_workbook(const std::filesystem::path& path) {
    std::lock_guard lock(registry().lock);
    registry().files.erase(key_of(path));
}

}  // namespace nv::project
