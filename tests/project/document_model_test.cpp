// Walks every order of events, to a fixed depth, of the program, a person in LibreOffice and
// others writing the workbook, on the document core with a file in memory, and checks after each
// of the program's saves that nobody's row went without a word, none came back that a person
// deleted, none is doubled, and "saved" is never said of lists the file does not hold.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/hash.h"
#include "project/document/workbook_document.h"

using namespace nv::project;
using namespace nv::project::document;
using nv::msg::CueEntry;

namespace {

const std::string kTrack = "T";

// The file as text: "rev <revision>" then "<id> <label>" a line. "HALF" is a file caught mid-write.
std::string render(const WorkbookLists& lists, std::string_view revision) {
    std::string out = fmt::format("rev {}\n", revision);
    if (const auto it = lists.cues.find(kTrack); it != lists.cues.end())
        for (const auto& cue : it->second) out += fmt::format("{} {}\n", cue.id, cue.label);
    return out;
}

std::expected<FileContent, std::string> parse(std::string_view bytes) {
    if (!bytes.starts_with("rev ")) return std::unexpected(std::string("half-written"));
    std::istringstream in{std::string(bytes)};
    FileContent content;
    std::string word;
    in >> word;
    std::getline(in, content.revision);
    if (!content.revision.empty() && content.revision.front() == ' ') content.revision.erase(0, 1);
    std::uint32_t id;
    std::string label;
    while (in >> id >> label)
        content.lists.cues[kTrack].push_back(CueEntry{.label = label, .time = double(id), .id = id});
    return content;
}

std::vector<std::uint32_t> ids(const WorkbookLists& lists) {
    std::vector<std::uint32_t> out;
    if (const auto it = lists.cues.find(kTrack); it != lists.cues.end())
        for (const auto& cue : it->second) out.push_back(cue.id);
    return out;
}

CueEntry* find(WorkbookLists& lists, std::uint32_t id) {
    for (auto& cue : lists.cues[kTrack])
        if (cue.id == id) return &cue;
    return nullptr;
}

enum class Event {
    Record,      // the program records a cue
    Relabel,     // the program relabels its first cue
    Delete,      // the program deletes its last cue
    Save,        // the program's save cycle
    Restart,     // the program exits (saving) and starts again
    LoOpen,      // LibreOffice opens the file (lock written)
    LoEdit,      // the person relabels the first row
    LoDelete,    // the person deletes the first row
    LoAdd,       // the person types a row of their own
    LoSave,      // LibreOffice stores its copy (a cancelled save changes nothing on disk)
    LoClose,     // LibreOffice closes (lock removed)
    LoCrash,     // LibreOffice dies (lock left)
    OldCopy,     // an older copy of the file is put back
    HalfFile,    // a half-written file lands
    GoodFile,    // the half-written file is completed (the last good bytes again)
    LandInWrite  // the next program write meets a LibreOffice save landing during it
};
constexpr Event kEvents[] = {Event::Record, Event::Relabel, Event::Delete,   Event::Save,     Event::Restart,
                             Event::LoOpen, Event::LoEdit,  Event::LoDelete, Event::LoAdd,    Event::LoSave,
                             Event::LoClose, Event::LoCrash, Event::OldCopy,  Event::HalfFile, Event::GoodFile,
                             Event::LandInWrite};

const char* name(Event e) {
    static const char* names[] = {"Record",  "Relabel", "Delete",  "Save",    "Restart", "LoOpen",
                                  "LoEdit",  "LoDelete", "LoAdd",  "LoSave",  "LoClose", "LoCrash",
                                  "OldCopy", "HalfFile", "GoodFile", "LandInWrite"};
    return names[static_cast<int>(e)];
}

struct LoDoc {
    FileContent content;  // as loaded, then edited
    std::set<std::uint32_t> loaded;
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
    // LibreOffice.
    std::optional<LoDoc> lo;
    int lo_count = 0;
    // The program.
    std::unique_ptr<WorkbookDocument> doc;
    WorkbookLists ours;
    std::uint32_t next_id = 1;
    int labels = 0;
    int run = 0;
    std::vector<std::pair<std::string, WorkbookLists>> kept_at_exit;
    std::string last_at_exit;
    // What each side did, for the checks.
    std::set<std::uint32_t> program_made, program_deleted, program_relabelled;
    std::set<std::uint32_t> person_made, person_deleted;
    // A person's save the program has not looked at yet: an older copy put back over it first
    // leaves nothing of it.
    std::set<std::uint32_t> pending_made, pending_deleted;
    std::vector<std::string> lines;

    void put_file(std::string bytes) {
        file = std::move(bytes);
        ++version;
        ++inode;  // renamed over, as LibreOffice and cp over a new name do
        if (parse(*file)) {
            history.push_back(*file);
            last_good = *file;
        }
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
        p.put = [this](std::string_view bytes, const FileFingerprint& expected) -> std::expected<PutOutcome, std::string> {
            if (land_in_write) {
                land_in_write = false;
                lo_save();
                // Taken out of the way by this write: the program sees it now.
                person_made.insert(pending_made.begin(), pending_made.end());
                person_deleted.insert(pending_deleted.begin(), pending_deleted.end());
            }
            PutOutcome out;
            const FileFingerprint now = port().stat();
            if (!now.same_stat(expected)) out.came_out = file.value_or("");
            if (!now.exists && !expected.exists) out.came_out.reset();
            put_file(std::string(bytes));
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

    DocumentFormat format() {
        DocumentFormat f;
        f.read = parse;
        f.write = [](std::string_view, const WorkbookLists& lists,
                     std::string_view revision) -> std::expected<std::string, std::string> {
            return render(lists, revision);
        };
        return f;
    }

    void start() {
        doc = std::make_unique<WorkbookDocument>(port(), format(), fmt::format("r{}", ++run));
        for (auto& [revision, lists] : kept_at_exit) doc->remember(revision, lists);
        if (!last_at_exit.empty()) doc->remember_last_written(last_at_exit);
        auto opened = doc->open();
        ASSERT_TRUE(opened.unreadable.empty()) << opened.unreadable;
        ours = opened.lists;
        for (auto id : ids(ours)) next_id = std::max(next_id, id + 1);
    }

    void lo_save() {
        if (!lo) return;
        put_file(render(lo->content.lists, lo->content.revision));
        for (auto id : lo->loaded)
            if (!find(lo->content.lists, id)) pending_deleted.insert(id);
        for (auto id : ids(lo->content.lists))
            if (id >= 1000) pending_made.insert(id);
    }

    CycleResult save() {
        person_made.insert(pending_made.begin(), pending_made.end());
        person_deleted.insert(pending_deleted.begin(), pending_deleted.end());
        pending_made.clear();
        pending_deleted.clear();
        auto result = doc->cycle(ours, true);
        if (result.take) ours = *result.take;
        lines.insert(lines.end(), result.lines.begin(), result.lines.end());
        return result;
    }
};

// What must hold after a save of the program's.
void check(World& w, const CycleResult& result, const std::string& path) {
    if (!result.on_disk) {
        EXPECT_TRUE(!result.not_saved.empty()) << path << ": not on disk and no word why";
        return;
    }
    ASSERT_TRUE(w.file.has_value()) << path;
    auto content = parse(*w.file);
    ASSERT_TRUE(content.has_value()) << path << ": said saved over a file that cannot be read";
    EXPECT_EQ(ids(content->lists), ids(w.ours)) << path << ": said saved, the file holds other rows";
    auto in_file = ids(content->lists);
    std::set<std::uint32_t> unique(in_file.begin(), in_file.end());
    EXPECT_EQ(unique.size(), in_file.size()) << path << ": a row doubled";
    const auto has = [&](std::uint32_t id) { return unique.contains(id); };
    for (auto id : w.program_made) {
        if (!w.program_deleted.contains(id) && !w.person_deleted.contains(id)) {
            EXPECT_TRUE(has(id)) << path << ": the program's cue " << id << " went";
        }
    }
    for (auto id : w.person_made) {
        if (!w.person_deleted.contains(id) && !w.program_deleted.contains(id)) {
            EXPECT_TRUE(has(id)) << path << ": the person's row " << id << " went";
        }
    }
    for (auto id : w.person_deleted)
        if (!w.program_relabelled.contains(id) && has(id)) {
            // Back only with a word: a copy made before the program's row changed, or an older copy.
            const bool said = std::any_of(w.lines.begin(), w.lines.end(), [&](const std::string& line) {
                return line.find(fmt::format("Cue {} ", id)) != std::string::npos ||
                       line.find("no longer knows") != std::string::npos;
            });
            EXPECT_TRUE(said) << path << ": the person's deleted row " << id << " came back without a word";
        }
}

// Applies one event; false when it cannot happen in this state.
bool apply(World& w, Event e, std::string& path) {
    switch (e) {
        case Event::Record: {
            const auto id = w.next_id++;
            w.ours.cues[kTrack].push_back(CueEntry{.label = fmt::format("p{}", id), .time = double(id), .id = id});
            w.program_made.insert(id);
            return true;
        }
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
            cues.pop_back();
            return true;
        }
        case Event::Save: {
            auto result = w.save();
            check(w, result, path);
            return true;
        }
        case Event::Restart: {
            // A start over a file that cannot be read holds it for the person: another story.
            if (w.file && !parse(*w.file)) return false;
            auto result = w.save();
            check(w, result, path);
            w.kept_at_exit.clear();
            for (const auto& [revision, lists] : w.doc->open_versions()) w.kept_at_exit.emplace_back(revision, *lists);
            w.last_at_exit = w.doc->last_written();
            w.doc.reset();
            w.start();
            return true;
        }
        case Event::LoOpen: {
            if (w.lo || !w.file) return false;
            auto content = parse(*w.file);
            if (!content) return false;
            w.lock = true;
            w.lo = LoDoc{*content, {}};
            for (auto id : ids(content->lists)) w.lo->loaded.insert(id);
            return true;
        }
        case Event::LoEdit: {
            if (!w.lo || w.lo->content.lists.cues[kTrack].empty()) return false;
            w.lo->content.lists.cues[kTrack].front().label = fmt::format("L{}", ++w.labels);
            return true;
        }
        case Event::LoDelete: {
            if (!w.lo || w.lo->content.lists.cues[kTrack].empty()) return false;
            auto& cues = w.lo->content.lists.cues[kTrack];
            cues.erase(cues.begin());
            return true;
        }
        case Event::LoAdd: {
            if (!w.lo) return false;
            const std::uint32_t id = 1000 + static_cast<std::uint32_t>(++w.lo_count);
            w.lo->content.lists.cues[kTrack].push_back(CueEntry{.label = "typed", .time = double(id), .id = id});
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
            if (copy != *w.file) w.pending_made.clear(), w.pending_deleted.clear();
            w.put_file(copy);
        }
            return true;
        case Event::HalfFile:
            if (!w.file) return false;
            w.put_file("HALF");
            return true;
        case Event::GoodFile:
            if (!w.file || parse(*w.file) || w.last_good.empty()) return false;
            w.put_file(w.last_good);
            return true;
        case Event::LandInWrite:
            if (!w.lo || w.land_in_write) return false;
            w.land_in_write = true;
            return true;
    }
    return false;
}

// Every sequence of up to `depth` events after a start with two cues written, each ending with two
// saves; a sequence with an event that cannot happen is cut there.
std::size_t walk(int depth, std::vector<Event>& prefix) {
    World w;
    w.put_file(render(WorkbookLists{}, ""));
    w.start();
    std::string path = "start";
    for (auto e : {Event::Record, Event::Record, Event::Save}) apply(w, e, path);
    for (auto e : prefix) {
        path += std::string(" ") + name(e);
        if (!apply(w, e, path)) return 0;
        if (::testing::Test::HasFailure()) return 1;
    }
    if (static_cast<int>(prefix.size()) == depth) {
        path += " | settle";
        // A half-written file stays held until it is whole again.
        if (w.file && !parse(*w.file)) {
            auto held = w.save();
            EXPECT_FALSE(held.on_disk) << path << ": saved over a file that cannot be read";
            EXPECT_FALSE(held.held.empty()) << path;
            w.put_file(w.last_good);
        }
        w.land_in_write = false;
        for (int i = 0; i < 2; ++i) {
            const auto result = w.save();
            // Nothing stands in the way now: the lists reach the file.
            EXPECT_TRUE(i == 0 || result.on_disk) << path << ": not on disk: " << result.not_saved;
            check(w, result, path);
        }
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

// The cases the model walks, spelled out: each is one order a show meets.
TEST(WorkbookDocumentModel, CopySavedElsewhereIsMergedAgainstTheVersionItWasMadeFrom) {
    struct Case {
        const char* what;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"cancel, then save", {Event::LoOpen, Event::Record, Event::Save, Event::Record, Event::Save, Event::LoSave, Event::Save}},
        {"closed and opened again",
         {Event::LoOpen, Event::Record, Event::Save, Event::LoClose, Event::LoOpen, Event::LoDelete, Event::LoEdit,
          Event::LoSave, Event::Save}},
        {"saved after the exit", {Event::LoOpen, Event::Record, Event::Save, Event::Restart, Event::LoSave, Event::Restart}},
        {"saved, then the program quits", {Event::LoOpen, Event::Record, Event::Save, Event::LoSave, Event::Restart}},
        {"older copy put back", {Event::Record, Event::Save, Event::Record, Event::Save, Event::OldCopy, Event::Save}},
        {"a save lands during a write", {Event::LoOpen, Event::LoAdd, Event::LandInWrite, Event::Record, Event::Save}},
        {"a crash leaves its lock", {Event::LoOpen, Event::Record, Event::Save, Event::LoCrash, Event::Save}},
    };
    for (const auto& c : cases) {
        World w;
        w.put_file(render(WorkbookLists{}, ""));
        w.start();
        std::string path = c.what;
        for (auto e : {Event::Record, Event::Record, Event::Save}) apply(w, e, path);
        for (auto e : c.events) ASSERT_TRUE(apply(w, e, path)) << c.what << ": " << name(e);
        check(w, w.save(), path);
    }
}

TEST(WorkbookDocumentModel, UnreadableFileIsHeldAndLookedAtAgainUntilItCanBeRead) {
    World w;
    w.put_file(render(WorkbookLists{}, ""));
    w.start();
    std::string path = "hold";
    apply(w, Event::Record, path);
    apply(w, Event::Save, path);
    w.put_file("HALF");
    apply(w, Event::Record, path);
    auto held = w.save();
    EXPECT_FALSE(held.on_disk);
    EXPECT_EQ(held.held, "half-written");
    EXPECT_EQ(w.backups.size(), 1u);  // the program's lists, kept beside the file
    EXPECT_EQ(*w.file, "HALF");       // nothing written over it
    EXPECT_TRUE(w.doc->outside_change());
    // Unchanged: looked at, not read again, still not saved.
    EXPECT_FALSE(w.save().on_disk);
    w.put_file(w.last_good);
    auto merged = w.save();
    EXPECT_TRUE(merged.on_disk);
    EXPECT_TRUE(merged.wrote);
    EXPECT_TRUE(merged.held.empty());
    EXPECT_EQ(ids(parse(*w.file)->lists), (std::vector<std::uint32_t>{1, 2}));
}
