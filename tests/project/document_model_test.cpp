// Walks every order of events, to a fixed depth, of the program, a person in LibreOffice and
// others writing the workbook, on the document core with a file in memory, and checks after each
// of the program's saves that nobody's row went without a word, none came back that a person
// deleted, none is doubled or taken over by another, what a person wrote beside a row is still
// beside that row, and "saved" is never said of lists the file does not hold.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/hash.h"
#include "project/cuelist.h"
#include "project/document/workbook_document.h"
#include "project/workbook_notes.h"

using namespace nv::project;
using namespace nv::project::document;
using nv::msg::CueEntry;

namespace {

const std::string kTrack = "T";
// Rows typed in LibreOffice without an Id, and with one, are timed above every cue of the program's.
constexpr double kTypedTime = 5000, kAddedTime = 1000;

// A row of the file: "<id or -> <time> <label> <note or ->" a line after "rev <revision>"; "HALF"
// is a file caught mid-write. A row's time tells it whatever Id it goes by; its note is what a
// person wrote beside it, which the lists do not hold and a write keeps beside its row.
struct FileRow {
    std::optional<std::uint32_t> id;  // none: typed without one
    double time = 0;
    std::string label;
    std::string note;
};

struct ModelFile {
    std::string revision;
    std::vector<FileRow> rows;
};

std::string note_of(double time) { return fmt::format("n{}", time); }

std::string render_rows(std::string_view revision, const std::vector<FileRow>& rows) {
    std::string out = fmt::format("rev {}\n", revision);
    for (const auto& row : rows)
        out += fmt::format("{} {} {} {}\n", row.id ? fmt::format("{}", *row.id) : "-", row.time, row.label,
                           row.note.empty() ? "-" : row.note);
    return out;
}

std::string render(const WorkbookLists& lists, std::string_view revision) {
    std::vector<FileRow> rows;
    if (const auto it = lists.cues.find(kTrack); it != lists.cues.end())
        for (const auto& cue : it->second) rows.push_back(FileRow{cue.id, cue.time, cue.label, {}});
    return render_rows(revision, rows);
}

std::optional<ModelFile> parse_rows(std::string_view bytes) {
    if (!bytes.starts_with("rev ")) return std::nullopt;
    std::istringstream in{std::string(bytes)};
    ModelFile file;
    std::string word;
    in >> word;
    std::getline(in, file.revision);
    if (!file.revision.empty() && file.revision.front() == ' ') file.revision.erase(0, 1);
    std::string id, label, note;
    double time = 0;
    while (in >> id >> time >> label >> note) {
        FileRow row{std::nullopt, time, label, note == "-" ? "" : note};
        if (id != "-") row.id = static_cast<std::uint32_t>(std::stoul(id));
        file.rows.push_back(std::move(row));
    }
    return file;
}

// As the workbook reader reads a file: a row without an Id of its own (none, or one an earlier row
// holds) is given one above the largest kept, in row order, and noted with where it was.
struct Read {
    FileContent content;
    RowOrigins origins;
};

std::optional<Read> read_file(std::string_view bytes) {
    const auto file = parse_rows(bytes);
    if (!file) return std::nullopt;
    std::set<std::uint32_t> used;
    std::vector<bool> fresh;
    for (const auto& row : file->rows) fresh.push_back(!row.id || !used.insert(*row.id).second);
    std::uint32_t next = used.empty() ? 0 : *used.rbegin() + 1;
    Read read;
    read.content.revision = file->revision;
    auto& cues = read.content.lists.cues[kTrack];
    for (std::size_t i = 0; i < file->rows.size(); ++i) {
        const auto& row = file->rows[i];
        std::uint32_t id = row.id.value_or(0);
        if (fresh[i]) {
            while (used.contains(next)) ++next;
            used.insert(id = next++);
            read.content.given_ids.insert(id);
            read.origins.emplace(fmt::format("{}", id), ods::RowOrigin{row.id ? fmt::format("{}", *row.id) : "",
                                                                       static_cast<std::uint32_t>(i + 1)});
        }
        cues.push_back(CueEntry{.label = row.label, .time = row.time, .id = id});
    }
    if (cues.empty()) read.content.lists.cues.clear();
    return read;
}

std::expected<FileContent, std::string> parse(std::string_view bytes) {
    auto read = read_file(bytes);
    if (!read) return std::unexpected(std::string("half-written"));
    return std::move(read->content);
}

// As the rewrite writes the lists over `old`: a row keeps what a person wrote beside the row of
// its Id there, else beside the row it was read from (its origin).
std::string write_over(std::string_view old, const WorkbookLists& lists, std::string_view revision,
                       const RowOrigins& origins) {
    const auto before = parse_rows(old).value_or(ModelFile{});
    std::vector<bool> taken(before.rows.size(), false);
    const auto key = [&](std::size_t i) { return before.rows[i].id ? fmt::format("{}", *before.rows[i].id) : ""; };
    const auto take = [&](const std::function<bool(std::size_t)>& match) -> std::optional<std::string> {
        for (std::size_t i = 0; i < before.rows.size(); ++i)
            if (!taken[i] && match(i)) {
                taken[i] = true;
                return before.rows[i].note;
            }
        return std::nullopt;
    };
    std::vector<FileRow> rows;
    if (const auto it = lists.cues.find(kTrack); it != lists.cues.end())
        for (const auto& cue : it->second) {
            auto note = take([&](std::size_t i) { return before.rows[i].id == cue.id; });
            if (const auto origin = origins.find(fmt::format("{}", cue.id)); !note && origin != origins.end()) {
                const auto& from = origin->second;
                note = take([&](std::size_t i) { return i + 1 == from.row && key(i) == from.key; });
                if (!note && !from.key.empty()) note = take([&](std::size_t i) { return key(i) == from.key; });
            }
            rows.push_back(FileRow{cue.id, cue.time, cue.label, note.value_or("")});
        }
    return render_rows(revision, rows);
}

std::vector<std::uint32_t> ids(const WorkbookLists& lists) {
    std::vector<std::uint32_t> out;
    if (const auto it = lists.cues.find(kTrack); it != lists.cues.end())
        for (const auto& cue : it->second) out.push_back(cue.id);
    return out;
}

enum class Event {
    Record,         // the program records a cue
    Relabel,        // the program relabels its first cue
    Delete,         // the program deletes its last cue
    Save,           // the program's save cycle
    Restart,        // the program exits (saving) and starts again
    RecordInWrite,  // the program records a cue while its next write is under way
    LoOpen,         // LibreOffice opens the file (lock written)
    LoEdit,         // the person relabels the first row
    LoDelete,       // the person deletes the first row
    LoAdd,          // the person types a row of their own, with an Id and a note
    LoType,         // the person types a row without an Id, with a note
    LoSave,         // LibreOffice stores its copy (a cancelled save changes nothing on disk)
    LoClose,        // LibreOffice closes (lock removed)
    LoCrash,        // LibreOffice dies (lock left)
    OldCopy,        // an older copy of the file is put back
    HalfFile,       // a half-written file lands
    GoodFile,       // the half-written file is completed (the last good bytes again)
    LandInWrite     // the next program write meets a LibreOffice save landing during it
};
constexpr Event kEvents[] = {Event::Record,        Event::Relabel,  Event::Delete,     Event::Save,     Event::Restart,
                             Event::RecordInWrite, Event::LoOpen,   Event::LoEdit,     Event::LoDelete, Event::LoAdd,
                             Event::LoType,        Event::LoSave,   Event::LoClose,    Event::LoCrash,  Event::OldCopy,
                             Event::HalfFile,      Event::GoodFile, Event::LandInWrite};

const char* name(Event e) {
    static const char* names[] = {"Record",  "Relabel", "Delete",   "Save",     "Restart",  "RecordInWrite",
                                  "LoOpen",  "LoEdit",  "LoDelete", "LoAdd",    "LoType",   "LoSave",
                                  "LoClose", "LoCrash", "OldCopy",  "HalfFile", "GoodFile", "LandInWrite"};
    return names[static_cast<int>(e)];
}

struct LoDoc {
    std::string revision;       // as loaded
    std::vector<FileRow> rows;  // as loaded, then edited
    std::set<std::uint32_t> loaded;
};

// A person's rows the program has seen or not yet: by Id (typed with one) and by time (any row).
struct PersonRows {
    std::set<std::uint32_t> made, deleted;
    std::set<double> typed, typed_deleted;
    void take(PersonRows& from) {
        made.merge(from.made);
        deleted.merge(from.deleted);
        typed.merge(from.typed);
        typed_deleted.merge(from.typed_deleted);
        from = {};
    }
};

struct World {
    // The disk.
    std::optional<std::string> file;
    std::int64_t version = 0;  // the file's time
    std::uint64_t inode = 1;
    bool lock = false;
    std::vector<std::string> history;  // every good file the disk held
    std::vector<std::string> written;  // every file the program wrote
    std::string last_good;
    std::vector<std::string> backups;
    bool land_in_write = false;
    bool record_in_write = false;
    // LibreOffice.
    std::optional<LoDoc> lo;
    int lo_count = 0;
    // The program: its running list, and what its reads noted of rows the reader numbered.
    std::unique_ptr<WorkbookDocument> doc;
    WorkbookLists ours;
    std::uint32_t next_id = 1;
    bool saving = false;
    RowOrigins read_origins, noted_origins;
    int labels = 0;
    int run = 0;
    std::vector<std::pair<std::string, WorkbookLists>> kept_at_exit;
    std::string last_at_exit;
    // What each side did, for the checks.
    std::set<std::uint32_t> program_made, program_deleted, program_relabelled;
    std::set<std::uint32_t> recorded_in_save;  // by the running list during the save being checked
    std::set<double> typed_deleted_by_program;
    PersonRows person;
    // A person's save the program has not looked at yet: an older copy put back over it first
    // leaves nothing of it.
    PersonRows pending;
    std::vector<std::string> lines;

    void put_file(std::string bytes) {
        file = std::move(bytes);
        ++version;
        ++inode;  // renamed over, as LibreOffice and cp over a new name do
        if (parse_rows(*file)) {
            history.push_back(*file);
            last_good = *file;
        }
    }

    void record() {
        const auto id = next_id++;
        ours.cues[kTrack].push_back(CueEntry{.label = fmt::format("p{}", id), .time = double(id), .id = id});
        program_made.insert(id);
    }

    DocumentPort port() {
        DocumentPort p;
        p.stat = [this] {
            FileFingerprint f;
            if (!file) return f;
            f.exists = true;
            f.size = file->size();
            f.modified_ns = version;
            f.inode = inode;
            return f;
        };
        p.locked_elsewhere = [this] { return lock; };
        p.read = [this]() -> std::expected<std::string, std::string> {
            if (!file) return std::unexpected(std::string("missing"));
            return *file;
        };
        p.put = [this](std::string_view bytes,
                       const FileFingerprint& expected) -> std::expected<PutOutcome, std::string> {
            if (record_in_write) {
                // After the merge of what the look found, before the one of what this write meets.
                record_in_write = false;
                record();
                recorded_in_save.insert(next_id - 1);
            }
            if (land_in_write) {
                land_in_write = false;
                lo_save();
                // Taken out of the way by this write: the program sees it now.
                person.take(pending);
            }
            PutOutcome out;
            const FileFingerprint now = port().stat();
            if (!now.same_stat(expected)) out.came_out = file.value_or("");
            if (!now.exists && !expected.exists) out.came_out.reset();
            put_file(std::string(bytes));
            // The rows are where this write put them.
            noted_origins.clear();
            written.emplace_back(bytes);
            out.written = port().stat();
            return out;
        };
        p.keep = [this](std::string_view, std::string_view bytes) -> std::expected<std::string, std::string> {
            backups.emplace_back(bytes);
            return fmt::format("backup-{}", backups.size());
        };
        p.digest = [](std::string_view bytes) { return nv::core::sha256(bytes); };
        return p;
    }

    // As the program's format: the reader's origins follow the Ids the merge tells, to the writes
    // that follow until one is stored; the running list gives the Ids of rows a merge takes.
    DocumentFormat format() {
        DocumentFormat f;
        f.read = [this](std::string_view bytes) -> std::expected<FileContent, std::string> {
            auto read = read_file(bytes);
            if (!read) return std::unexpected(std::string("half-written"));
            read_origins = std::move(read->origins);
            return std::move(read->content);
        };
        f.merged = [this](const MergeResult& merged) {
            noted_origins = renumbered_origins(std::exchange(read_origins, {}), merged.renumbered);
        };
        f.write = [this](std::string_view old, const WorkbookLists& lists,
                         std::string_view revision) -> std::expected<std::string, std::string> {
            return write_over(old, lists, revision, noted_origins);
        };
        f.claim_id = [this](std::optional<std::uint32_t> wanted,
                            const std::function<bool(std::uint32_t)>& taken) -> std::optional<std::uint32_t> {
            if (!saving) return std::nullopt;
            CuelistManager list;
            list.cues = ours.cues;
            list.next_id = next_id;
            const auto id = list.claim_id(wanted, taken);
            next_id = list.next_id;
            return id;
        };
        return f;
    }

    void start() {
        doc = std::make_unique<WorkbookDocument>(port(), format(), fmt::format("r{}", ++run));
        for (auto& [revision, lists] : kept_at_exit) doc->remember(revision, lists);
        if (!last_at_exit.empty()) doc->remember_last_written(last_at_exit);
        auto opened = doc->open();
        ASSERT_TRUE(opened.unreadable.empty()) << opened.unreadable;
        // The start notes the rows the reader numbered, when no merge told them on.
        if (!read_origins.empty()) noted_origins = std::exchange(read_origins, {});
        ours = opened.lists;
        for (auto id : ids(ours)) next_id = std::max(next_id, id + 1);
    }

    void lo_save() {
        if (!lo) return;
        put_file(render_rows(lo->revision, lo->rows));
        for (auto id : lo->loaded)
            if (std::none_of(lo->rows.begin(), lo->rows.end(), [&](const FileRow& r) { return r.id == id; }))
                pending.deleted.insert(id);
        for (const auto& row : lo->rows) {
            if (row.id && *row.id >= kAddedTime) pending.made.insert(*row.id);
            if (row.time >= kAddedTime) pending.typed.insert(row.time);
        }
    }

    // As the running list takes a save's merge: whole when it is as the save was given it, else
    // with what it recorded meanwhile merged onto it.
    void take(const WorkbookLists& given, const WorkbookLists& merged, const std::string& path) {
        WorkbookLists next = merged;
        if (ours.cues != given.cues) {
            MergeResult edited;
            merge_cues(given, ours, merged, edited);
            EXPECT_TRUE(edited.renumbered.empty())
                << path << ": the running list gave a row of the file another Id than the merge did";
            next.cues = std::move(edited.merged.cues);
            sort_cue_map(next.cues);
        }
        ours = std::move(next);
        for (auto id : ids(ours)) next_id = std::max(next_id, id + 1);
    }

    CycleResult save(const std::string& path, WorkbookLists* said = nullptr) {
        person.take(pending);
        recorded_in_save.clear();
        const WorkbookLists given = ours;
        saving = true;
        auto result = doc->cycle(given, true);
        saving = false;
        read_origins.clear();
        if (said) *said = result.take.value_or(given);
        if (result.take) take(given, *result.take, path);
        lines.insert(lines.end(), result.lines.begin(), result.lines.end());
        return result;
    }
};

// What must hold after a save of the program's that was given `said` with what it took.
void check(World& w, const CycleResult& result, const WorkbookLists& said, const std::string& path) {
    if (!result.on_disk) {
        EXPECT_TRUE(!result.not_saved.empty()) << path << ": not on disk and no word why";
        return;
    }
    ASSERT_TRUE(w.file.has_value()) << path;
    auto content = parse_rows(*w.file);
    ASSERT_TRUE(content.has_value()) << path << ": said saved over a file that cannot be read";
    std::vector<std::uint32_t> in_file;
    std::map<double, int> times;
    for (const auto& row : content->rows) {
        ASSERT_TRUE(row.id.has_value()) << path << ": the program wrote a row without Id";
        in_file.push_back(*row.id);
        ++times[row.time];
        if (!row.note.empty()) {
            EXPECT_EQ(row.note, note_of(row.time))
                << path << ": a note beside the row of time " << row.time << " (Id " << *row.id << ") is another row's";
        }
        if (w.program_made.contains(*row.id) && !w.program_deleted.contains(*row.id) &&
            !w.person.deleted.contains(*row.id)) {
            EXPECT_EQ(row.time, double(*row.id)) << path << ": the program's cue " << *row.id << " is another row now";
        }
    }
    EXPECT_EQ(in_file, ids(said)) << path << ": said saved, the file holds other rows";
    std::set<std::uint32_t> unique(in_file.begin(), in_file.end());
    EXPECT_EQ(unique.size(), in_file.size()) << path << ": two rows of one Id";
    for (const auto& [time, count] : times) EXPECT_EQ(count, 1) << path << ": the row of time " << time << " doubled";
    const auto has = [&](std::uint32_t id) { return unique.contains(id); };
    for (auto id : w.program_made) {
        if (!w.program_deleted.contains(id) && !w.person.deleted.contains(id) && !w.recorded_in_save.contains(id)) {
            EXPECT_TRUE(has(id)) << path << ": the program's cue " << id << " went";
        }
    }
    for (auto id : w.person.made) {
        if (!w.person.deleted.contains(id) && !w.program_deleted.contains(id)) {
            EXPECT_TRUE(has(id)) << path << ": the person's row " << id << " went";
        }
    }
    for (auto time : w.person.typed)
        if (!w.person.typed_deleted.contains(time) && !w.typed_deleted_by_program.contains(time)) {
            EXPECT_TRUE(times.contains(time)) << path << ": the person's row of time " << time << " went";
        }
    for (auto id : w.person.deleted)
        if (!w.program_relabelled.contains(id) && has(id)) {
            // Back only with a word: a copy made before the program's row changed, or an older copy.
            const bool said_so = std::any_of(w.lines.begin(), w.lines.end(), [&](const std::string& line) {
                return line.find(fmt::format("Cue {} ", id)) != std::string::npos ||
                       line.find("no longer knows") != std::string::npos;
            });
            EXPECT_TRUE(said_so) << path << ": the person's deleted row " << id << " came back without a word";
        }
}

void save_and_check(World& w, const std::string& path, bool must_land = false) {
    WorkbookLists said;
    const auto result = w.save(path, &said);
    // Nothing stands in the way now: the lists reach the file.
    EXPECT_TRUE(!must_land || result.on_disk) << path << ": not on disk: " << result.not_saved;
    check(w, result, said, path);
}

// Applies one event; false when it cannot happen in this state.
bool apply(World& w, Event e, std::string& path) {
    switch (e) {
        case Event::Record:
            w.record();
            return true;
        case Event::Relabel: {
            auto& cues = w.ours.cues[kTrack];
            if (cues.empty()) return false;
            cues.front().label = fmt::format("P{}", ++w.labels);
            w.program_relabelled.insert(cues.front().id);
            return true;
        }
        case Event::Delete: {
            auto& cues = w.ours.cues[kTrack];
            if (cues.empty()) return false;
            w.program_deleted.insert(cues.back().id);
            if (cues.back().time >= kAddedTime) w.typed_deleted_by_program.insert(cues.back().time);
            cues.pop_back();
            return true;
        }
        case Event::Save:
            save_and_check(w, path);
            return true;
        case Event::Restart: {
            // A start over a file that cannot be read holds it for the person: another story. So is
            // a copy open elsewhere with rows typed without an Id: the Ids the program gave them
            // are not kept past the exit, and its next store is read by the reader's Ids alone.
            if (w.file && !parse_rows(*w.file)) return false;
            if (w.lo && std::any_of(w.lo->rows.begin(), w.lo->rows.end(), [](const FileRow& r) { return !r.id; }))
                return false;
            save_and_check(w, path);
            // A cue recorded during that save is saved before the exit.
            if (!w.recorded_in_save.empty()) save_and_check(w, path, true);
            w.kept_at_exit.clear();
            for (const auto& [revision, lists] : w.doc->open_versions()) w.kept_at_exit.emplace_back(revision, *lists);
            w.last_at_exit = w.doc->last_written();
            w.doc.reset();
            w.start();
            return true;
        }
        case Event::RecordInWrite:
            if (w.record_in_write) return false;
            w.record_in_write = true;
            return true;
        case Event::LoOpen: {
            if (w.lo || !w.file) return false;
            auto content = parse_rows(*w.file);
            if (!content) return false;
            w.lock = true;
            w.lo = LoDoc{content->revision, content->rows, {}};
            for (const auto& row : content->rows)
                if (row.id) w.lo->loaded.insert(*row.id);
            return true;
        }
        case Event::LoEdit: {
            if (!w.lo || w.lo->rows.empty()) return false;
            w.lo->rows.front().label = fmt::format("L{}", ++w.labels);
            return true;
        }
        case Event::LoDelete: {
            if (!w.lo || w.lo->rows.empty()) return false;
            const auto& row = w.lo->rows.front();
            if (row.time >= kAddedTime) w.pending.typed_deleted.insert(row.time);
            w.lo->rows.erase(w.lo->rows.begin());
            return true;
        }
        case Event::LoAdd:
        case Event::LoType: {
            if (!w.lo) return false;
            const auto n = static_cast<std::uint32_t>(++w.lo_count);
            FileRow row{std::nullopt, kTypedTime + n, fmt::format("t{}", n), note_of(kTypedTime + n)};
            if (e == Event::LoAdd) {
                row.id = static_cast<std::uint32_t>(kAddedTime) + n;
                row.time = double(*row.id);
                row.label = "typed";
                row.note = note_of(row.time);
            }
            w.lo->rows.push_back(std::move(row));
            return true;
        }
        case Event::LoSave:
            if (!w.lo) return false;
            w.lo_save();
            return true;
        case Event::LoClose:
            if (!w.lo) return false;
            w.lo.reset();
            w.lock = false;
            return true;
        case Event::LoCrash:
            if (!w.lo) return false;
            w.lo.reset();
            return true;
        case Event::OldCopy:
            if (w.written.size() < 2) return false;
        {
            // An older copy of the program's: what a person keeps and puts back.
            const std::string copy = w.written[w.written.size() / 2 - 1];
            if (copy != *w.file) w.pending = {};
            w.put_file(copy);
        }
            return true;
        case Event::HalfFile:
            if (!w.file) return false;
            w.put_file("HALF");
            return true;
        case Event::GoodFile:
            if (!w.file || parse_rows(*w.file) || w.last_good.empty()) return false;
            w.put_file(w.last_good);
            return true;
        case Event::LandInWrite:
            if (!w.lo || w.land_in_write) return false;
            w.land_in_write = true;
            return true;
    }
    return false;
}

// A start with two cues written.
void begin(World& w, std::string& path) {
    w.put_file(render(WorkbookLists{}, ""));
    w.start();
    for (auto e : {Event::Record, Event::Record, Event::Save}) apply(w, e, path);
}

// The end of an order: nothing stands in the way any more, and two saves settle it.
void settle(World& w, std::string& path) {
    path += " | settle";
    // A half-written file stays held until it is whole again.
    if (w.file && !parse_rows(*w.file)) {
        auto held = w.save(path);
        EXPECT_FALSE(held.on_disk) << path << ": saved over a file that cannot be read";
        EXPECT_FALSE(held.held.empty()) << path;
        w.put_file(w.last_good);
    }
    w.land_in_write = false;
    w.record_in_write = false;
    save_and_check(w, path);
    save_and_check(w, path, true);
}

// Every sequence of up to `depth` events after the start, each settled; a sequence with an event
// that cannot happen is cut there.
std::size_t walk(int depth, std::vector<Event>& prefix) {
    World w;
    std::string path = "start";
    begin(w, path);
    for (auto e : prefix) {
        path += std::string(" ") + name(e);
        if (!apply(w, e, path)) return 0;
        if (::testing::Test::HasFailure()) return 1;
    }
    if (static_cast<int>(prefix.size()) == depth) {
        settle(w, path);
        return 1;
    }
    std::size_t walked = 0;
    for (auto e : kEvents) {
        prefix.push_back(e);
        walked += walk(depth, prefix);
        prefix.pop_back();
        if (::testing::Test::HasFailure()) return walked;
    }
    return walked;
}

}  // namespace

TEST(WorkbookDocumentModel, EveryOrderOfEventsKeepsEveryonesRows) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kDepth = 5;
#else
    constexpr int kDepth = 6;
#endif
    std::vector<Event> prefix;
    const auto walked = walk(kDepth, prefix);
    EXPECT_GT(walked, 10'000u);
    RecordProperty("orders", static_cast<int>(walked));
}

// The cases the model walks, spelled out: each is one order a show meets, some longer than the walk.
TEST(WorkbookDocumentModel, CopySavedElsewhereIsMergedAgainstTheVersionItWasMadeFrom) {
    struct Case {
        const char* what;
        std::vector<Event> events;
    };
    using E = Event;
    const Case cases[] = {
        {"cancel, then save", {E::LoOpen, E::Record, E::Save, E::Record, E::Save, E::LoSave, E::Save}},
        {"closed and opened again",
         {E::LoOpen, E::Record, E::Save, E::LoClose, E::LoOpen, E::LoDelete, E::LoEdit, E::LoSave, E::Save}},
        {"saved after the exit", {E::LoOpen, E::Record, E::Save, E::Restart, E::LoSave, E::Restart}},
        {"saved, then the program quits", {E::LoOpen, E::Record, E::Save, E::LoSave, E::Restart}},
        {"older copy put back", {E::Record, E::Save, E::Record, E::Save, E::OldCopy, E::Save}},
        {"a save lands during a write", {E::LoOpen, E::LoAdd, E::LandInWrite, E::Record, E::Save}},
        {"a crash leaves its lock", {E::LoOpen, E::Record, E::Save, E::LoCrash, E::Save}},
        // The reader numbers a copy's rows without Id by their order: the Id the program gave the
        // first at the copy's first store is the one the second is read with at its next.
        {"a copy's typed row stored twice, another typed before the second",
         {E::LoOpen, E::LoType, E::Record, E::LoSave, E::Save, E::LoType, E::LoSave, E::Save}},
        {"the same, the second store landing in the write that merges the first",
         {E::LoOpen, E::LoType, E::Record, E::LoSave, E::LoType, E::LandInWrite, E::Save, E::LoEdit, E::LoSave,
          E::Save}},
        // A cue the running list records while the write gives a typed row its Id.
        {"a cue recorded while a typed row is merged", {E::LoOpen, E::LoType, E::LoSave, E::RecordInWrite, E::Save}},
        {"a cue recorded while a typed row's store lands in the write",
         {E::Record, E::LoOpen, E::LoType, E::LandInWrite, E::RecordInWrite, E::Save, E::LoSave, E::Save}},
    };
    for (const auto& c : cases) {
        World w;
        std::string path = c.what;
        begin(w, path);
        for (auto e : c.events) {
            path += std::string(" ") + name(e);
            ASSERT_TRUE(apply(w, e, path)) << path;
        }
        settle(w, path);
    }
}

TEST(WorkbookDocumentModel, UnreadableFileIsHeldAndLookedAtAgainUntilItCanBeRead) {
    World w;
    std::string path = "hold";
    w.put_file(render(WorkbookLists{}, ""));
    w.start();
    apply(w, Event::Record, path);
    apply(w, Event::Save, path);
    w.put_file("HALF");
    apply(w, Event::Record, path);
    auto held = w.save(path);
    EXPECT_FALSE(held.on_disk);
    EXPECT_EQ(held.held, "half-written");
    EXPECT_EQ(w.backups.size(), 1u);  // the program's lists, kept beside the file
    EXPECT_EQ(*w.file, "HALF");       // nothing written over it
    EXPECT_TRUE(w.doc->outside_change());
    // Unchanged: looked at, not read again, still not saved.
    EXPECT_FALSE(w.save(path).on_disk);
    w.put_file(w.last_good);
    auto merged = w.save(path);
    EXPECT_TRUE(merged.on_disk);
    EXPECT_TRUE(merged.wrote);
    EXPECT_TRUE(merged.held.empty());
    EXPECT_EQ(ids(parse(*w.file)->lists), (std::vector<std::uint32_t>{1, 2}));
}
