#include "project/document/workbook_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/log.h"
#include "project/cuelist.h"

namespace nv::project::document {
namespace {

// The base when the version a copy was made from is unknown: a row both sides hold by its key is
// the program's as it is (so the copy's edits of it count), a row one side alone holds is that
// side's addition. Nothing either side holds is taken for deleted, and nothing is doubled.
WorkbookLists common_rows(const WorkbookLists& ours, const WorkbookLists& theirs) {
    WorkbookLists common;
    for (const auto& [title, cues] : ours.cues) {
        const auto other = theirs.cues.find(title);
        if (other == theirs.cues.end()) continue;
        auto& into = common.cues[title];
        for (const auto& cue : cues)
            if (std::any_of(other->second.begin(), other->second.end(), [&](const auto& c) { return c.id == cue.id; }))
                into.push_back(cue);
    }
    const std::size_t n = std::min(ours.titles.size(), ours.times.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::find(theirs.titles.begin(), theirs.titles.end(), ours.titles[i]) != theirs.titles.end()) {
            common.titles.push_back(ours.titles[i]);
            common.times.push_back(ours.times[i]);
        }
    common.project_name = ours.project_name;
    for (const auto& row : ours.meta_rows)
        if (std::any_of(theirs.meta_rows.begin(), theirs.meta_rows.end(),
                        [&](const auto& r) { return r.first == row.first; }))
            common.meta_rows.push_back(row);
    common.scripts = ours.scripts;
    for (auto it = common.scripts.begin(); it != common.scripts.end();)
        it = theirs.scripts.contains(it->first) ? std::next(it) : common.scripts.erase(it);
    return common;
}

// How many rows two versions hold unlike, by key: a cue by its track and Id, a setlist track by its
// title, a meta row, a script by its CueId; a row changed counts as one, as a row one side lacks.
std::size_t rows_apart(const WorkbookLists& a, const WorkbookLists& b) {
    std::size_t apart = 0;
    const auto cues_of = [](const WorkbookLists& lists) {
        std::map<std::pair<std::string, std::uint32_t>, const msg::CueEntry*> rows;
        for (const auto& [title, cues] : lists.cues)
            for (const auto& cue : cues) rows.emplace(std::pair{title, cue.id}, &cue);
        return rows;
    };
    const auto ca = cues_of(a), cb = cues_of(b);
    for (const auto& [key, cue] : ca) {
        const auto other = cb.find(key);
        apart += other == cb.end() || !(*other->second == *cue) ? 1 : 0;
    }
    for (const auto& [key, cue] : cb) apart += ca.contains(key) ? 0 : 1;
    apart += a.titles == b.titles && a.times == b.times ? 0 : 1;
    apart += a.project_name == b.project_name && a.meta_rows == b.meta_rows ? 0 : 1;
    apart += a.scripts == b.scripts ? 0 : 1;
    return apart;
}

// Whether `lists` holds a row `other` lacks (a cue by its track and Id, a setlist track, a meta
// row, a script), or holds one otherwise.
bool rows_missing(const WorkbookLists& lists, const WorkbookLists& other) {
    for (const auto& [title, cues] : lists.cues) {
        const auto there = other.cues.find(title);
        for (const auto& cue : cues)
            if (there == other.cues.end() || std::find(there->second.begin(), there->second.end(), cue) == there->second.end())
                return true;
    }
    for (const auto& title : lists.titles)
        if (std::find(other.titles.begin(), other.titles.end(), title) == other.titles.end()) return true;
    for (const auto& row : lists.meta_rows)
        if (std::find(other.meta_rows.begin(), other.meta_rows.end(), row) == other.meta_rows.end()) return true;
    for (const auto& [id, text] : lists.scripts)
        if (const auto it = other.scripts.find(id); it == other.scripts.end() || it->second != text) return true;
    return false;
}

using IdMap = std::map<std::uint32_t, std::uint32_t>;

// The copy's cues with the Ids the program knows them by, in one substitution: each Id `ids` names
// takes its target at once, none waiting on another's (the reader numbers a copy's rows without Id
// by their order in it, so one row's Id at an earlier save may be another's now). A row the reader
// numbered that `ids` does not name, and one whose own Id is a target, is a row the program has not
// seen: it takes an Id from `fresh` that nothing in `taken`, the copy or the targets holds, noted in
// `ids`. Scripts go with their cues.
void apply_ids(WorkbookLists& lists, IdMap& ids, const std::set<std::uint32_t>& given,
               const std::function<std::uint32_t(const std::set<std::uint32_t>&)>& fresh,
               std::set<std::uint32_t> taken = {}) {
    std::set<std::uint32_t> targets;
    for (const auto& [from, to] : ids) targets.insert(to);
    std::vector<msg::CueEntry*> unseen;
    for (auto& [title, cues] : lists.cues)
        for (auto& cue : cues)
            if (const auto it = ids.find(cue.id); it != ids.end())
                cue.id = it->second;
            else if (fresh && (given.contains(cue.id) || targets.contains(cue.id)))
                unseen.push_back(&cue);
            else
                taken.insert(cue.id);
    taken.insert(targets.begin(), targets.end());
    for (auto* cue : unseen) {
        const std::uint32_t id = fresh(taken);
        taken.insert(id);
        ids.emplace(std::exchange(cue->id, id), id);
    }
    std::map<std::uint32_t, std::string> scripts;
    for (auto& [id, text] : lists.scripts) {
        const auto it = ids.find(id);
        scripts.emplace(it != ids.end() ? it->second : id, std::move(text));
    }
    lists.scripts = std::move(scripts);
}

void add_ids(std::set<std::uint32_t>& into, const WorkbookLists& lists) {
    for (const auto& [title, cues] : lists.cues)
        for (const auto& cue : cues) into.insert(cue.id);
    for (const auto& [id, text] : lists.scripts) into.insert(id);
}

// One line for a merge's decisions: the log keeps a few lines a place, and a merge can decide
// thousands of rows; the backups hold every one of them.
std::string decisions_line(const std::vector<std::string>& notes) {
    constexpr std::size_t kNamed = 20;
    std::string named;
    for (std::size_t i = 0; i < std::min(notes.size(), kNamed); ++i) named += (i == 0 ? "" : "; ") + notes[i];
    if (notes.size() > kNamed) named += fmt::format("; and {} more", notes.size() - kNamed);
    return fmt::format("Merging the workbook saved elsewhere: {} decision(s) let a change go or gave a cue a new Id: {}",
                       notes.size(), named);
}

}  // namespace

WorkbookDocument::WorkbookDocument(DocumentPort port, DocumentFormat format, std::string run)
    : port_(std::move(port)), format_(std::move(format)), run_(std::move(run)) {}

void WorkbookDocument::remember(std::string revision, WorkbookLists lists) { keep_version(revision, std::move(lists)); }

void WorkbookDocument::remember_last_written(std::string revision) { last_written_ = std::move(revision); }

std::string WorkbookDocument::next_revision() { return fmt::format("{}.{}", run_, ++sequence_); }

void WorkbookDocument::keep_version(const std::string& revision, const WorkbookLists& lists) {
    if (revision.empty()) return;
    constexpr std::size_t kPerRevision = 4;
    auto& kept = versions_[revision];
    if (std::find(kept.begin(), kept.end(), lists) == kept.end()) {
        // The program's own write stays first; the copies after it, the newest last.
        if (kept.size() >= kPerRevision) kept.erase(kept.begin() + 1);
        kept.push_back(lists);
    }
    std::erase(order_, revision);
    order_.push_back(revision);
    // The oldest go first; the one an open copy was made from, and the last write, stay.
    for (auto it = order_.begin(); order_.size() > kKeptVersions && it != order_.end();) {
        if (*it == opened_revision_ || *it == last_written_ || *it == disk_.revision) {
            ++it;
            continue;
        }
        versions_.erase(*it);
        it = order_.erase(it);
    }
}

std::vector<std::pair<std::string, const WorkbookLists*>> WorkbookDocument::open_versions() const {
    std::vector<std::pair<std::string, const WorkbookLists*>> out;
    for (const auto& revision : order_)
        if (const auto it = versions_.find(revision); it != versions_.end() && !it->second.empty())
            out.emplace_back(revision, &it->second.front());
    return out;
}

std::optional<std::string_view> WorkbookDocument::last_written_bytes() const {
    if (last_written_.empty() || disk_.revision != last_written_ || !known_.exists) return std::nullopt;
    if (port_.digest(bytes_) != known_.digest) return std::nullopt;
    return std::string_view(bytes_);
}

std::expected<std::string, std::string> WorkbookDocument::lists_file(const WorkbookLists& lists) const {
    return format_.write({}, lists, {});
}

void WorkbookDocument::note_lock() {
    const bool lock = port_.locked_elsewhere && port_.locked_elsewhere();
    // Only evidence of which version is open elsewhere to keep it: the merge's base comes from the
    // revision in the copy saved there, never from the lock's time.
    if (lock && !lock_seen_) opened_revision_ = disk_.revision;
    if (!lock) opened_revision_.clear();
    lock_seen_ = lock;
}

bool WorkbookDocument::outside_change() const {
    if (held_) return true;
    if (!port_.stat().same_stat(known_)) return true;
    return (port_.locked_elsewhere && port_.locked_elsewhere()) != lock_seen_;
}

WorkbookLists WorkbookDocument::base_for(const FileContent& content, const WorkbookLists& ours,
                                         std::vector<std::string>& lines) const {
    if (!content.revision.empty())
        if (const auto it = versions_.find(content.revision); it != versions_.end() && !it->second.empty()) {
            // Of the versions that carry its revision, the one the copy is nearest to.
            const WorkbookLists* nearest = nullptr;
            std::size_t fewest = 0;
            for (const auto& version : it->second) {
                // Of two as near, the later: a copy's next save goes on from its last.
                const std::size_t apart = rows_apart(version, content.lists);
                if (!nearest || apart <= fewest) nearest = &version, fewest = apart;
            }
            return *nearest;
        }
    // A file no version of ours wrote, read as the program's lists were: they came from it.
    if (content.revision.empty() && disk_.revision.empty()) return disk_.lists;
    lines.push_back(
        "The workbook saved elsewhere was made from a version the program no longer knows; every row either "
        "side holds is kept");
    return common_rows(ours, content.lists);
}

void WorkbookDocument::hold(std::string cause, const FileFingerprint& now, const WorkbookLists& ours,
                            CycleResult& result) {
    if (!held_) {
        result.lines.push_back(fmt::format(
            "The workbook was changed elsewhere and cannot be read ({}); it is kept as it is and the program writes "
            "nothing over it until it can be read",
            log::escape_control(cause)));
        if (auto bytes = lists_file(ours))
            if (auto kept = port_.keep("program", *bytes)) {
                result.lines.push_back(fmt::format("Kept the program's lists in {}", log::escape_control(*kept)));
                result.backups.push_back(*kept);
            }
    }
    held_ = std::move(cause);
    held_at_ = now;
    result.held = *held_;
}

void WorkbookDocument::merge_bytes(const FileFingerprint& now, std::string bytes, const FileContent& theirs,
                                   WorkbookLists& ours, CycleResult& result) {
    if (held_) {
        held_.reset();
        result.lines.push_back("The workbook can be read again; the program's changes are merged into it");
    }
    // The Ids the program gave this copy's rows at its earlier saves, known again before its base
    // is found. A row the reader numbered is one the program has not seen, and takes an Id nothing
    // holds, once a save of the copy was merged and that row was not in it, or when the version the
    // copy was made from holds its Id (the copy held that row with its Id). Else the reader's Id
    // is all there is: the program wrote the row so before its exit, or the merge finds it new.
    FileContent copy = theirs;
    const auto known = copy.revision.empty() ? copy_ids_.end() : copy_ids_.find(copy.revision);
    IdMap ids;
    if (known != copy_ids_.end()) ids = known->second.by_id;
    std::set<std::uint32_t> taken, made_from, unseen;
    if (const auto it = versions_.find(copy.revision); it != versions_.end())
        for (const auto& version : it->second) add_ids(made_from, version);
    std::size_t place = 0;
    for (const auto id : theirs.given_ids) {  // in row order: the reader numbers rows in it
        ids.erase(id);
        if (known != copy_ids_.end() && place < known->second.numbered.size())
            ids.emplace(id, known->second.numbered[place]);
        else if (known != copy_ids_.end() || made_from.contains(id))
            unseen.insert(id);
        ++place;
    }
    taken = std::move(made_from);
    add_ids(taken, ours);
    add_ids(taken, disk_.lists);
    const auto fresh = [this](const std::set<std::uint32_t>& held) {
        const std::function<bool(std::uint32_t)> is_held = [&](std::uint32_t id) { return held.contains(id); };
        if (format_.claim_id)
            if (const auto id = format_.claim_id(std::nullopt, is_held)) return *id;
        std::uint32_t id = 0;
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            if (*it != GLOBAL_SCRIPT_ID) {
                id = *it + 1;
                break;
            }
        while (id == GLOBAL_SCRIPT_ID || held.contains(id)) ++id;
        return id;
    };
    apply_ids(copy.lists, ids, unseen, fresh, std::move(taken));
    for (const auto id : theirs.given_ids) ids.emplace(id, id);
    const WorkbookLists base = base_for(copy, ours, result.lines);
    MergeResult merged = merge_workbook(base, ours, copy.lists, format_.time_tolerance, format_.claim_id);
    sort_cue_map(merged.merged.cues);
    result.renumbered.insert(result.renumbered.end(), merged.renumbered.begin(), merged.renumbered.end());
    // The merge's new Ids for the copy's rows, composed with those they had from it.
    IdMap again(merged.renumbered.begin(), merged.renumbered.end());
    apply_ids(copy.lists, again, {}, {});
    for (auto& [from, to] : ids)
        if (const auto it = again.find(to); it != again.end()) to = it->second, again.erase(it);
    ids.merge(again);
    if (!copy.revision.empty()) {
        auto& kept = copy_ids_[copy.revision];
        kept.numbered.clear();
        for (const auto id : theirs.given_ids) kept.numbered.push_back(ids.at(id));
        kept.by_id = ids;
        for (const auto id : theirs.given_ids) kept.by_id.erase(id);
    }
    if (format_.merged) {
        // Every Id a row of these bytes goes by in the program, for what a person added to it.
        MergeResult told = merged;
        told.renumbered.assign(ids.begin(), ids.end());
        format_.merged(told);
    }
    if (!merged.notes.empty()) {
        result.lines.push_back(decisions_line(merged.notes));
        result.conflicts.insert(result.conflicts.end(), merged.notes.begin(), merged.notes.end());
    }
    // Nothing either side changed goes without a copy: the file as saved, and the program's lists.
    if (merged.theirs_lost || !merged.notes.empty())
        if (auto kept = port_.keep("saved-elsewhere", bytes)) {
            result.lines.push_back(fmt::format("Kept the workbook as saved elsewhere in {}", log::escape_control(*kept)));
            result.backups.push_back(*kept);
        }
    if (merged.ours_lost)
        if (auto file = lists_file(ours))
            if (auto kept = port_.keep("program", *file)) {
                result.lines.push_back(fmt::format("Kept the program's lists in {}", log::escape_control(*kept)));
                result.backups.push_back(*kept);
            }
    known_ = now;
    known_.digest = port_.digest(bytes);
    bytes_ = std::move(bytes);
    disk_ = theirs;
    ids_due_ = !theirs.given_ids.empty();
    // The copy elsewhere goes on from what it saved: its next save is merged against that.
    keep_version(copy.revision, copy.lists);
    ours = std::move(merged.merged);
    result.merged_outside = true;
}

bool WorkbookDocument::take_outside(const FileFingerprint& now, std::optional<std::string> given, WorkbookLists& ours,
                                    CycleResult& result) {
    std::string bytes;
    if (given) {
        bytes = std::move(*given);
    } else {
        auto read = port_.read();
        if (!read) {
            hold(read.error(), now, ours, result);
            return false;
        }
        bytes = std::move(*read);
    }
    const auto digest = port_.digest(bytes);
    if (!held_ && known_.exists && digest == known_.digest) {
        known_ = now;  // touched, not changed
        known_.digest = digest;
        return true;
    }
    auto theirs = format_.read(bytes);
    if (!theirs) {
        hold(theirs.error(), now, ours, result);
        return false;
    }
    merge_bytes(now, std::move(bytes), *theirs, ours, result);
    return true;
}

WorkbookDocument::Opened WorkbookDocument::open() {
    Opened opened;
    const FileFingerprint now = port_.stat();
    known_ = now;
    if (!now.exists) return opened;
    auto bytes = port_.read();
    if (!bytes) {
        opened.unreadable = bytes.error();
        return opened;
    }
    known_.digest = port_.digest(*bytes);
    auto theirs = format_.read(*bytes);
    if (!theirs) {
        // Kept for a rewrite that leaves the sheets it cannot read as they are.
        bytes_ = std::move(*bytes);
        opened.unreadable = theirs.error();
        return opened;
    }
    const auto last = versions_.find(last_written_);
    const bool known = !theirs->revision.empty() && versions_.contains(theirs->revision);
    if (!known && last != versions_.end() && !last->second.empty() && theirs->revision != last_written_) {
        // A file no version of ours was made from took its place: it is the project now, and what
        // the program last wrote is kept.
        opened.lines.push_back("The workbook is no version the program wrote; it is read as it is");
        if (!rows_missing(last->second.front(), theirs->lists)) {
        } else if (auto file = lists_file(last->second.front()))
            if (auto kept = port_.keep("program", *file)) {
                opened.lines.push_back(
                    fmt::format("Kept what the program last wrote in {}", log::escape_control(*kept)));
                opened.backups.push_back(*kept);
            }
    }
    if (last_written_.empty() || theirs->revision == last_written_ || last == versions_.end() ||
        last->second.empty() || !known) {
        bytes_ = std::move(*bytes);
        disk_ = std::move(*theirs);
        keep_version(disk_.revision, disk_.lists);
        opened.lists = disk_.lists;
        return opened;
    }
    // Saved elsewhere after the program's last write (a copy stored after the exit, an older one
    // put back): merged with what the program last wrote, as a running program would.
    CycleResult result;
    WorkbookLists ours = last->second.front();
    merge_bytes(now, std::move(*bytes), *theirs, ours, result);
    opened.write_due = !(ours == disk_.lists);
    opened.lists = std::move(ours);
    opened.lines = std::move(result.lines);
    opened.backups = std::move(result.backups);
    return opened;
}

CycleResult WorkbookDocument::cycle(const WorkbookLists& ours, bool changed) {
    CycleResult result;
    note_lock();
    WorkbookLists current = ours;
    const auto finish = [&] {
        if (!(current == ours)) result.take = current;
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        const FileFingerprint now = port_.stat();
        if (held_ && now.exists && now.same_stat(held_at_)) {
            // Looked at again when it changes; until then the lists stay not saved.
            result.held = *held_;
            result.not_saved = *held_;
            finish();
            return result;
        }
        if (held_ || !now.same_stat(known_)) {
            if (!now.exists) {
                if (held_) {
                    held_.reset();
                    result.lines.push_back("The workbook that could not be read is gone; the program's project is written anew");
                } else if (known_.exists) {
                    result.lines.push_back("The workbook was removed while the program ran; the program's project is written anew");
                }
                known_ = now;
                bytes_.clear();
                disk_ = {};
                changed = true;
            } else if (!take_outside(now, std::nullopt, current, result)) {
                result.not_saved = *held_;
                finish();
                return result;
            }
        }
        if (!changed && !result.merged_outside) {
            result.on_disk = true;
            finish();
            return result;
        }
        if (known_.exists && current == disk_.lists && !ids_due_) {
            result.on_disk = true;
            finish();
            return result;
        }
        const std::string revision = next_revision();
        auto out = format_.write(bytes_, current, revision);
        if (!out) {
            result.not_saved = out.error();
            finish();
            return result;
        }
        auto put = port_.put(*out, known_);
        if (!put) {
            result.not_saved = put.error();
            finish();
            return result;
        }
        const FileContent written{current, revision};
        last_written_ = revision;
        keep_version(revision, current);
        FileFingerprint written_as = put->written;
        written_as.exists = true;
        written_as.digest = port_.digest(*out);
        const auto in_place = [&] {
            ids_due_ = false;
            known_ = written_as;
            bytes_ = std::move(*out);
            disk_ = written;
            result.wrote = true;
            result.on_disk = true;
            finish();
            return result;
        };
        if (!put->came_out) return in_place();
        // A save landed after the look: ours took its place, and it is merged now and written again.
        result.lines.push_back("The workbook was saved elsewhere during the program's write; merging it");
        auto theirs = format_.read(*put->came_out);
        if (!theirs) {
            if (auto kept = port_.keep("saved-during-write", *put->came_out)) {
                result.lines.push_back(fmt::format("The file saved during the write cannot be read ({}); kept in {}",
                                                   log::escape_control(theirs.error()), log::escape_control(*kept)));
                result.backups.push_back(*kept);
            }
            return in_place();
        }
        merge_bytes(written_as, std::move(*put->came_out), *theirs, current, result);
        // On disk is the program's write; the next one starts from the person's bytes.
        known_ = written_as;
        disk_ = written;
        changed = true;
    }
    result.not_saved = "the file changed during every write";
    finish();
    return result;
}

}  // namespace nv::project::document
