#include "project/document/live_workbook.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "core/hash.h"
#include "core/log.h"
#include "platform/files.h"
#include "project/backups.h"

namespace nv::project {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kMaxWorkbookFileBytes = 512ull << 20;

std::string shown(const fs::path& path) { return log::escape_control(path.string()); }

}  // namespace

// What the format's reads and writes share with the program beyond the lists.
struct LiveContext {
    // The last file read, whole, for the start and the scripts.
    std::optional<StoredProject> last_read;
    // Setlist titles renamed in the program: what a person added to the row follows the rename.
    std::map<std::string, std::vector<std::string>, std::less<>> renamed;
    // Our sheets read cut short: written as stored, never from the part that was read.
    std::set<std::string> kept_as_stored;
    // The bytes `last_read` was read from.
    std::string last_bytes;
    // The running cue list of the save under way: it gives the Ids of cues a merge takes from the
    // file, so a cue recorded meanwhile never takes the same.
    SharedCuelist* cuelist = nullptr;
    // Where rows whose key the reader or a merge changed were in the file the next write starts
    // from; gone once a write of our sheets is in its place.
    SheetOrigins origins;
    // What the write under way lets go of a person's additions, and what the last one stored did.
    std::optional<DroppedAdditions> writing_dropped, dropped;
};

namespace {
using Context = LiveContext;

WorkbookLists lists_of(const StoredProject& project) {
    return WorkbookLists{project.cuelist.cues,        project.setlist.titles,     project.setlist.times,
                         project.meta->project_name, project.meta->other_rows, project.scripts};
}

void note_cue_origins(Context& context, RowOrigins origins) {
    auto key = ods::sheet_name_key("cuelist");
    if (origins.empty())
        context.origins.erase(key);
    else
        context.origins[std::move(key)] = std::move(origins);
}

document::DocumentPort file_port(const fs::path& path, std::shared_ptr<Context> context) {
    document::DocumentPort port;
    port.stat = [path] { return stat_fingerprint(path); };
    port.locked_elsewhere = [lock = libreoffice_lock_path(path)] { return platform::stat_file(lock).has_value(); };
    port.read = [path]() -> std::expected<std::string, std::string> {
        auto bytes = platform::read_file(path, kMaxWorkbookFileBytes);
        if (!bytes) return std::unexpected(bytes.error().text);
        return std::move(*bytes);
    };
    port.put = [path, context](std::string_view bytes,
                               const FileFingerprint& expected) -> std::expected<document::PutOutcome, std::string> {
        // A rewrite keeps the permissions the user gave the existing file.
        platform::FileMode mode = 0666;
        std::error_code ec;
        const auto status = fs::status(path, ec);
        if (!ec && fs::is_regular_file(status))
            mode = static_cast<platform::FileMode>(status.permissions() & fs::perms::mask);
        std::optional<platform::FileStat> was;
        if (expected.exists) was = platform::FileStat{expected.size, expected.modified_ns, expected.inode};
        std::lock_guard guard(workbook_file_lock());
        auto put = platform::write_file_exchanging(path, bytes, mode, was, kMaxWorkbookFileBytes);
        if (!put) return std::unexpected(put.error());
        // The rows are where this write put them.
        context->origins.clear();
        if (context->writing_dropped) context->dropped = std::move(context->writing_dropped);
        context->writing_dropped.reset();
        document::PutOutcome outcome;
        outcome.came_out = std::move(put->came_out);
        outcome.written = FileFingerprint{true, put->written.size, put->written.modified_ns, put->written.inode, {}};
        return outcome;
    };
    port.keep = [path](std::string_view kind, std::string_view bytes) -> std::expected<std::string, std::string> {
        auto kept = keep_backup(path, kind, bytes);
        if (!kept) {
            log::error(log::kApp, "Failed to keep a copy of the workbook in backups/: {}",
                       log::escape_control(kept.error()));
            return std::unexpected(kept.error());
        }
        return kept->string();
    };
    port.digest = [](std::string_view bytes) { return core::sha256(bytes); };
    return port;
}

// Our sheets as a write of `lists` over a file (`over`: an existing one) makes them.
std::vector<ods::NewSheet> our_sheets(const WorkbookLists& lists, std::string_view revision, bool over, double fps,
                                      const Context& context) {
    SetlistManager setlist;
    setlist.titles = lists.titles;
    setlist.times = lists.times;
    if (over) setlist.renamed = context.renamed;
    std::vector<ods::NewSheet> sheets;
    const auto kept = [&](const char* sheet) { return over && context.kept_as_stored.contains(sheet); };
    if (!kept("setlist")) sheets.push_back(made_sheet(setlist_sheet(setlist, fps)));
    if (!kept("cuelist")) sheets.push_back(cuelist_new_sheet(std::make_shared<const msg::CueMap>(lists.cues)));
    sheets.push_back(made_sheet(meta_sheet(lists.project_name, lists.meta_rows, revision)));
    sheets.push_back(made_sheet(scripts_sheet(lists.scripts)));
    return sheets;
}

document::DocumentFormat ods_format(const fs::path& path, double fps, std::shared_ptr<Context> context) {
    document::DocumentFormat format;
    format.time_tolerance = 0.5 / std::max(fps, 1.0);
    format.read = [fps, context](std::string_view bytes) -> std::expected<document::FileContent, std::string> {
        auto project = read_project_bytes(bytes, fps);
        if (!project.unreadable.empty()) return std::unexpected(project.unreadable);
        document::FileContent content{lists_of(project), project.revision, {}};
        // The rows the reader numbered are those it noted origins for, by their new Id.
        for (const auto& [key, origin] : project.cue_origins) {
            std::uint32_t id = 0;
            if (std::from_chars(key.data(), key.data() + key.size(), id).ec == std::errc{})
                content.given_ids.insert(id);
        }
        context->last_read = std::move(project);
        context->last_bytes = bytes;
        return content;
    };
    format.merged = [path, context](const MergeResult& merged) {
        if (!context->last_read) return;
        // What a person added to a row the reader or the merge gave a new Id follows it at the
        // write that follows, which starts from their file.
        note_cue_origins(*context, renumbered_origins(std::move(context->last_read->cue_origins), merged.renumbered));
    };
    format.claim_id = [context](std::optional<std::uint32_t> wanted,
                                const std::function<bool(std::uint32_t)>& taken) -> std::optional<std::uint32_t> {
        if (!context->cuelist) return std::nullopt;
        std::unique_lock lock(context->cuelist->lock);
        return context->cuelist->manager.claim_id(wanted, taken);
    };
    format.write = [path, fps, context](std::string_view old, const WorkbookLists& lists,
                                        std::string_view revision) -> std::expected<std::string, std::string> {
        auto written =
            rewritten_workbook(path, old, our_sheets(lists, revision, !old.empty(), fps, *context), context->origins);
        if (!written) return std::unexpected(written.error().message);
        context->writing_dropped = std::move(written->dropped);
        return std::move(written->bytes);
    };
    return format;
}

std::string run_id() {
    std::random_device random;
    return fmt::format("{:08x}{:08x}", random(), random());
}

// The running lists take `merged`: each list, when it is still as it was given to the save, whole;
// when it was edited meanwhile, that edit merged onto it (the save's copy the base).
void take_cues(SharedCuelist& shared, const msg::CueMap& given, const msg::CueMap& merged) {
    std::unique_lock lock(shared.lock);
    auto& list = shared.manager;
    msg::CueMap cues = merged;
    if (list.cues != given) {
        MergeResult edited;
        merge_cues(WorkbookLists{given}, WorkbookLists{list.cues}, WorkbookLists{merged}, edited);
        cues = std::move(edited.merged.cues);
    }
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

WorkbookLists copy_lists(const SharedLists& lists, const ScriptMap& scripts, Context& context) {
    WorkbookLists ours;
    ours.scripts = scripts;
    context.kept_as_stored.clear();
    if (lists.cuelist) {
        std::shared_lock lock(lists.cuelist->lock);
        ours.cues = lists.cuelist->manager.cues;
        if (lists.cuelist->manager.cut_on_reading) context.kept_as_stored.insert("cuelist");
    }
    if (lists.setlist) {
        std::lock_guard lock(lists.setlist->lock);
        ours.titles = lists.setlist->manager.titles;
        ours.times = lists.setlist->manager.times;
        context.renamed = lists.setlist->manager.renamed;
        if (lists.setlist->manager.cut_on_reading) context.kept_as_stored.insert("setlist");
    }
    if (lists.meta) {
        std::shared_lock lock(lists.meta->lock);
        ours.project_name = lists.meta->project_name;
        ours.meta_rows = lists.meta->other_rows;
    }
    return ours;
}

void log_lines(const std::vector<std::string>& lines, const fs::path& path) {
    for (const auto& line : lines) log::warn(log::kApp, "{}: {}", shown(path), line);
}

}  // namespace

fs::path versions_folder(const fs::path& workbook) {
    return workbook.parent_path() / ("." + workbook.filename().string() + ".versions");
}

LiveWorkbook::LiveWorkbook(fs::path path, double fps) : path_(std::move(path)), fps_(fps) {}
LiveWorkbook::~LiveWorkbook() = default;

StoredProject LiveWorkbook::open() {
    std::lock_guard guard(lock_);
    context_ = std::make_shared<Context>();
    document_ = std::make_unique<document::WorkbookDocument>(file_port(path_, context_),
                                                             ods_format(path_, fps_, context_), run_id());
    // What the last exit kept for a copy saved after it.
    std::error_code ec;
    const fs::path kept = versions_folder(path_);
    if (auto last = platform::read_file(kept / "last", 256)) {
        for (const auto& entry : fs::directory_iterator(kept, ec)) {
            if (entry.path().extension() != ".ods") continue;
            auto bytes = platform::read_file(entry.path(), kMaxWorkbookFileBytes);
            if (!bytes) continue;
            auto project = read_project_bytes(*bytes, fps_);
            if (project.unreadable.empty() && !project.revision.empty())
                document_->remember(project.revision, lists_of(project));
        }
        document_->remember_last_written(std::string(*last));
    }
    auto opened = document_->open();
    log_lines(opened.lines, path_);
    StoredProject project;
    if (!opened.unreadable.empty() || !context_->last_read) {
        project.meta = std::make_shared<ProjectMeta>();
        project.unreadable = opened.unreadable;
        return project;
    }
    project = std::move(*context_->last_read);
    context_->last_read.reset();
    const std::string bytes = std::exchange(context_->last_bytes, {});
    // The file as the program last wrote it is learnt from this read: the first write after the
    // start reads it no more than later ones do. A file of ours that a write would change (Ids
    // the reader gave, a merge due) is no such file.
    if (!opened.write_due && project.cue_origins.empty())
        ods::learn_rewrite(bytes, our_sheets(opened.lists, project.revision, true, fps_, *context_));
    // A start that merged a copy saved after the last exit noted them already, with the Ids the
    // merge gave.
    if (!project.cue_origins.empty()) note_cue_origins(*context_, std::move(project.cue_origins));
    project.cue_origins.clear();
    scripts_ = opened.lists.scripts;
    if (opened.write_due) {
        write_due_ = true;
        const WorkbookLists& lists = opened.lists;
        project.cuelist.cues = lists.cues;
        project.cuelist.index = {};
        for (const auto& [title, track] : lists.cues) {
            if (std::find(project.cuelist.tracks.begin(), project.cuelist.tracks.end(), title) ==
                project.cuelist.tracks.end())
                project.cuelist.tracks.push_back(title);
            for (const auto& cue : track)
                if (cue.id != GLOBAL_SCRIPT_ID) project.cuelist.next_id = std::max(project.cuelist.next_id, cue.id + 1);
        }
        project.setlist.titles = lists.titles;
        project.setlist.times = lists.times;
        project.setlist.index = {};
        project.meta->project_name = lists.project_name;
        project.meta->other_rows = lists.meta_rows;
        log::warn(log::kApp,
                  "Project file {} was saved elsewhere after the program last wrote it; what the program last wrote "
                  "is merged into it",
                  shown(path_));
    }
    return project;
}

bool LiveWorkbook::outside_change() const {
    std::lock_guard guard(lock_);
    return document_ && (write_due_ || document_->outside_change());
}

bool LiveWorkbook::held() const {
    std::lock_guard guard(lock_);
    return document_ && document_->held();
}

void LiveWorkbook::set_lists(const SharedLists& lists) {
    std::lock_guard guard(lock_);
    lists_ = lists;
}

LiveSave LiveWorkbook::save(const SharedLists& lists, bool changed) {
    std::lock_guard guard(lock_);
    auto save = save_locked(lists, changed);
    if (context_) save.dropped = context_->dropped;
    return save;
}

void LiveWorkbook::note_dropped(DroppedAdditions dropped) {
    std::lock_guard guard(lock_);
    if (context_) context_->dropped = std::move(dropped);
}

std::expected<void, std::string> LiveWorkbook::update_scripts(const std::function<bool(ScriptMap&)>& edit) {
    std::lock_guard guard(lock_);
    if (!document_) return std::unexpected(std::string("the workbook is not open"));
    ScriptMap next = scripts_;
    if (!edit(next)) return {};
    const ScriptMap before = std::exchange(scripts_, std::move(next));
    const auto saved = save_locked(lists_.value_or(SharedLists{}), true);
    if (saved.on_disk) return {};
    // Not stored: the engine is told, and the file keeps what it held.
    scripts_ = before;
    return std::unexpected(saved.not_saved.empty() ? saved.held : saved.not_saved);
}

LiveSave LiveWorkbook::save_locked(const SharedLists& lists, bool changed) {
    LiveSave save;
    if (!document_) return save;
    if (document_->still_held()) {
        // Looked at again at every look; nothing is copied until the file changes.
        save.held = document_->held_cause();
        save.not_saved = save.held;
        return save;
    }
    WorkbookLists ours = copy_lists(lists, scripts_, *context_);
    // A list this save is not given stays as the file holds it.
    const auto& disk = document_->on_disk().lists;
    if (!lists.cuelist) ours.cues = disk.cues;
    if (!lists.setlist) ours.titles = disk.titles, ours.times = disk.times;
    if (!lists.meta) ours.project_name = disk.project_name, ours.meta_rows = disk.meta_rows;
    context_->cuelist = lists.cuelist;
    auto result = document_->cycle(ours, changed || write_due_);
    context_->cuelist = nullptr;
    log_lines(result.lines, path_);
    if (result.on_disk) write_due_ = false;
    save.on_disk = result.on_disk;
    save.not_saved = result.not_saved;
    save.held = result.held;
    save.conflicts = std::move(result.conflicts);
    save.backups = std::move(result.backups);
    context_->last_read.reset();
    context_->last_bytes.clear();
    if (result.merged_outside) {
        save.taken.read = true;
        log::info(log::kApp, "Project file {} was changed elsewhere; it is merged into the program's lists",
                  shown(path_));
    }
    if (result.take) {
        const WorkbookLists& merged = *result.take;
        if (lists.cuelist && merged.cues != ours.cues) {
            take_cues(*lists.cuelist, ours.cues, merged.cues);
            save.taken.cues = true;
        }
        if (lists.setlist && (merged.titles != ours.titles || merged.times != ours.times)) {
            std::lock_guard lock(lists.setlist->lock);
            auto& setlist = lists.setlist->manager;
            WorkbookLists take = merged;
            if (setlist.titles != ours.titles || setlist.times != ours.times) {
                MergeResult edited;
                WorkbookLists live;
                live.titles = setlist.titles;
                live.times = setlist.times;
                merge_setlists(ours, live, merged, 0.5 / std::max(fps_, 1.0), edited);
                take.titles = std::move(edited.merged.titles);
                take.times = std::move(edited.merged.times);
            }
            setlist.titles = std::move(take.titles);
            setlist.times = std::move(take.times);
            setlist.index = {};  // rebuilt from the titles at the next use
            save.taken.setlist = true;
        }
        if (merged.scripts != ours.scripts) {
            scripts_ = merged.scripts;
            save.taken.scripts = true;
        }
        if (lists.meta && (merged.project_name != ours.project_name || merged.meta_rows != ours.meta_rows)) {
            std::unique_lock lock(lists.meta->lock);
            WorkbookLists live;
            live.project_name = lists.meta->project_name;
            live.meta_rows = lists.meta->other_rows;
            MergeResult edited;
            merge_meta(ours, live, merged, edited);
            lists.meta->project_name = std::move(edited.merged.project_name);
            lists.meta->other_rows = std::move(edited.merged.meta_rows);
            save.taken.meta = true;
        }
    }
    return save;
}

std::string LiveWorkbook::keep_lists_beside(const SharedLists& lists) {
    std::lock_guard guard(lock_);
    if (!document_) return {};
    auto bytes = document_->lists_file(copy_lists(lists, scripts_, *context_));
    if (!bytes) return {};
    auto kept = keep_backup(path_, "program", *bytes);
    if (!kept) return {};
    log::warn(log::kApp, "Kept the program's lists beside the held workbook in {}", shown(*kept));
    return kept->string();
}

void LiveWorkbook::keep_for_next_start() {
    std::lock_guard guard(lock_);
    if (!document_ || document_->last_written().empty()) return;
    const fs::path kept = versions_folder(path_);
    std::error_code ec;
    fs::create_directories(kept, ec);
    if (ec) return;
    // What a copy elsewhere may have been made from: the last write, and while LibreOffice holds the
    // file the few versions before it.
    const bool open_elsewhere = platform::stat_file(libreoffice_lock_path(path_)).has_value();
    auto versions = document_->open_versions();
    constexpr std::size_t kKeptAtExit = 4;
    std::set<std::string> names;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const auto& [revision, lists] = versions[i];
        const bool recent = i + kKeptAtExit >= versions.size();
        if (revision != document_->last_written() && !(open_elsewhere && recent)) continue;
        const std::string name = revision + ".ods";
        names.insert(name);
        if (fs::exists(kept / name, ec)) continue;
        // The last write is the file as written: its bytes are kept, not made again.
        if (revision == document_->last_written())
            if (const auto written = document_->last_written_bytes()) {
                (void)platform::write_file_replacing(kept / name, *written, 0600);
                continue;
            }
        auto bytes = ods_format(path_, fps_, std::make_shared<Context>()).write({}, *lists, revision);
        if (bytes) (void)platform::write_file_replacing(kept / name, *bytes, 0600);
    }
    for (const auto& entry : fs::directory_iterator(kept, ec))
        if (entry.path().extension() == ".ods" && !names.contains(entry.path().filename().string()))
            fs::remove(entry.path(), ec);
    (void)platform::write_file_replacing(kept / "last", document_->last_written(), 0600);
}

}  // namespace nv::project
