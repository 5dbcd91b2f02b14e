#include "project/workbook_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/log.h"

namespace nv::project {
namespace {

std::string esc(std::string_view text) { return log::escape_control(text); }

// One cell of a row both sides may have changed: the side that changed it wins; when both did,
// the person's, with a note and the program's value lost to the backup.
template <typename Field, typename Same>
Field pick(const Field* base, const Field& ours, const Field& theirs, Same same, std::string_view row,
           std::string_view column, MergeResult& result) {
    // Unchanged in the file first: the program's value stays exact where the file holds it rounded.
    if (base && same(theirs, *base)) return ours;
    if (base && same(ours, *base)) return theirs;
    if (same(ours, theirs)) return ours;
    result.ours_lost = true;
    result.notes.push_back(
        fmt::format("{} changed in the file and by the program: {} takes the file's value", row, column));
    return theirs;
}

template <typename Field>
Field pick(const Field* base, const Field& ours, const Field& theirs, std::string_view row, std::string_view column,
           MergeResult& result) {
    return pick(base, ours, theirs, std::equal_to<Field>{}, row, column, result);
}

// One row by its key, on the three sides (null where a side has none). `cells` merges a row both
// sides hold (base null when both added it); none: the row goes.
template <typename Value, typename Same, typename Cells>
std::optional<Value> merge_row(const Value* base, const Value* ours, const Value* theirs, Same same, Cells cells,
                               const std::string& row, MergeResult& result) {
    if (ours && theirs) {
        if (base && same(*theirs, *base)) return *ours;
        if (base && same(*ours, *base)) return *theirs;
        return cells(base, *ours, *theirs);
    }
    if (ours) {
        if (!base) return *ours;                      // the program added it
        if (same(*ours, *base)) return std::nullopt;  // the person deleted it
        result.theirs_lost = true;
        result.notes.push_back(
            fmt::format("{} was deleted in the file but changed by the program since; it is kept", row));
        return *ours;
    }
    if (theirs) {
        if (!base) return *theirs;                      // the person added it
        if (same(*theirs, *base)) return std::nullopt;  // the program deleted it
        result.ours_lost = true;
        result.notes.push_back(
            fmt::format("{} was deleted by the program but changed in the file since; it is kept", row));
        return *theirs;
    }
    return std::nullopt;
}

// Rows in sequence, by key: ours in their order, then each row only the file holds after the row
// it follows there (at the start when it follows none of them).
template <typename Key, typename Value>
std::vector<std::pair<Key, Value>> merge_sequence(
    const std::vector<std::pair<Key, Value>>& base, const std::vector<std::pair<Key, Value>>& ours,
    const std::vector<std::pair<Key, Value>>& theirs,
    const std::function<std::optional<Value>(const Value*, const Value*, const Value*, const Key&)>& row) {
    std::map<Key, const Value*> in_base, in_ours, in_theirs;
    for (const auto& [key, value] : base) in_base.try_emplace(key, &value);
    for (const auto& [key, value] : ours) in_ours.try_emplace(key, &value);
    for (const auto& [key, value] : theirs) in_theirs.try_emplace(key, &value);
    const auto find = [](const std::map<Key, const Value*>& side, const Key& key) -> const Value* {
        const auto it = side.find(key);
        return it == side.end() ? nullptr : it->second;
    };
    std::list<std::pair<Key, Value>> out;
    std::map<Key, typename std::list<std::pair<Key, Value>>::iterator> placed;
    const auto add = [&](const Key& key, auto where) {
        if (placed.contains(key)) return;
        if (auto value = row(find(in_base, key), find(in_ours, key), find(in_theirs, key), key))
            placed.emplace(key, out.insert(where, {key, std::move(*value)}));
    };
    for (const auto& [key, value] : ours) add(key, out.end());
    // Rows of ours the file no longer holds are settled above; the file's own follow their place.
    std::optional<Key> previous;
    for (const auto& [key, value] : theirs) {
        if (!placed.contains(key) && !in_ours.contains(key)) {
            auto where = out.begin();
            if (previous)
                if (const auto it = placed.find(*previous); it != placed.end()) where = std::next(it->second);
            add(key, where);
        }
        if (placed.contains(key)) previous = key;
    }
    return {std::make_move_iterator(out.begin()), std::make_move_iterator(out.end())};
}

// ---------- cues ----------

using CueKey = std::pair<std::string, std::uint32_t>;  // track, Id

std::string cue_row(const CueKey& key) { return fmt::format("Cue {} of \"{}\"", key.second, esc(key.first)); }

bool same_double(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

msg::CueEntry merge_cue_cells(const msg::CueEntry* base, const msg::CueEntry& ours, const msg::CueEntry& theirs,
                              const std::string& row, MergeResult& result) {
    msg::CueEntry cue = ours;
    cue.label = pick(base ? &base->label : nullptr, ours.label, theirs.label, row, "Label", result);
    cue.time = pick(base ? &base->time : nullptr, ours.time, theirs.time, same_double, row, "Time", result);
    cue.beatgrid =
        pick(base ? &base->beatgrid : nullptr, ours.beatgrid, theirs.beatgrid, same_double, row, "Beatgrid", result);
    cue.beat_sync = pick(base ? &base->beat_sync : nullptr, ours.beat_sync, theirs.beat_sync, row, "Beat", result);
    return cue;
}

bool same_cue(const msg::CueEntry& a, const msg::CueEntry& b) {
    return a.label == b.label && same_double(a.time, b.time) && same_double(a.beatgrid, b.beatgrid) &&
           a.beat_sync == b.beat_sync && a.id == b.id;
}

const std::vector<msg::CueEntry>* track_of(const msg::CueMap& cues, const std::string& title) {
    const auto it = cues.find(title);
    return it == cues.end() ? nullptr : &it->second;
}

const msg::CueEntry* cue_of(const std::vector<msg::CueEntry>* track, std::uint32_t id) {
    if (track)
        for (const auto& cue : *track)
            if (cue.id == id) return &cue;
    return nullptr;
}

// Track by track: most tracks are alike on all sides, or alike in the file and the base, and are
// taken whole; the others are merged cue by cue. A cue only the file holds is set aside in
// `theirs_only`, its Id checked against the others' once every track is merged.
msg::CueMap merge_cue_maps(const msg::CueMap& base, const msg::CueMap& ours, const msg::CueMap& theirs,
                           MergeResult& result, const ClaimCueId& claim) {
    std::set<std::string> titles;
    for (const auto* side : {&base, &ours, &theirs})
        for (const auto& [title, list] : *side) titles.insert(title);
    msg::CueMap merged;
    std::vector<std::pair<std::string, msg::CueEntry>> theirs_only;
    for (const auto& title : titles) {
        const auto *b = track_of(base, title), *o = track_of(ours, title), *t = track_of(theirs, title);
        static const std::vector<msg::CueEntry> kNone;
        const auto& bl = b ? *b : kNone;
        const auto& tl = t ? *t : kNone;
        if (bl == tl) {  // the file left this track as it was: the program's stands
            if (o) merged[title] = *o;
            continue;
        }
        if (o && *o == tl) {  // both sides hold the same
            merged[title] = *o;
            continue;
        }
        // Each cue by its Id: the program's in their order, then the file's own.
        std::vector<msg::CueEntry> list;
        std::set<std::uint32_t> seen;
        const auto one = [&](std::uint32_t id) {
            if (!seen.insert(id).second) return;
            const auto *bc = cue_of(b, id), *oc = cue_of(o, id), *tc = cue_of(t, id);
            const std::string row = cue_row({title, id});
            if (!bc && oc && tc && !same_cue(*oc, *tc)) {
                // Both added a cue of that Id: two cues; the program's keeps it.
                list.push_back(*oc);
                theirs_only.emplace_back(title, *tc);
                return;
            }
            if (!bc && !oc && tc) {
                theirs_only.emplace_back(title, *tc);
                return;
            }
            auto cue = merge_row(
                bc, oc, tc, same_cue,
                [&](const msg::CueEntry* base_cue, const msg::CueEntry& ours_cue, const msg::CueEntry& theirs_cue) {
                    return merge_cue_cells(base_cue, ours_cue, theirs_cue, row, result);
                },
                row, result);
            if (cue) list.push_back(std::move(*cue));
        };
        for (const auto* side : {o, t, b})
            if (side)
                for (const auto& cue : *side) one(cue.id);
        if (o || !list.empty()) merged[title] = std::move(list);  // a track the program knows stays listed
    }
    if (theirs_only.empty()) return merged;
    // Ids stay unique across tracks: a cue only the file holds gives way to one the program holds,
    // and takes an Id no side holds.
    std::unordered_set<std::uint32_t> in_merged, anywhere{0xFFFFFFFFu};
    std::uint32_t next = 0;
    for (const msg::CueMap* side : {&std::as_const(merged), &base, &ours, &theirs})
        for (const auto& [title, list] : *side)
            for (const auto& cue : list) {
                if (side == &merged) in_merged.insert(cue.id);
                anywhere.insert(cue.id);
                next = std::max(next, cue.id == 0xFFFFFFFFu ? 0u : cue.id);
            }
    const std::function<bool(std::uint32_t)> taken = [&](std::uint32_t id) { return anywhere.contains(id); };
    for (auto& [title, cue] : theirs_only) {
        const std::uint32_t old_id = cue.id;
        std::optional<std::uint32_t> wanted;
        if (!in_merged.contains(old_id)) wanted = old_id;
        std::optional<std::uint32_t> id = claim ? claim(wanted, taken) : wanted;
        if (!id) {
            do ++next;
            while (taken(next));
            id = next;
        }
        cue.id = *id;
        in_merged.insert(cue.id);
        anywhere.insert(cue.id);
        if (cue.id != old_id) {
            result.renumbered.emplace_back(old_id, cue.id);
            result.notes.push_back(fmt::format("{} added in the file takes Id {}: the program's cues hold Id {}",
                                               cue_row({title, old_id}), cue.id, old_id));
        }
        merged[title].push_back(std::move(cue));
    }
    return merged;
}

}  // namespace

void merge_cues(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs, MergeResult& result,
                const ClaimCueId& claim) {
    result.merged.cues = merge_cue_maps(base.cues, ours.cues, theirs.cues, result, claim);
    result.cues_changed = result.merged.cues != ours.cues;
}

namespace {

// ---------- setlist ----------

using TitleRows = std::vector<std::pair<std::string, double>>;

TitleRows title_rows(const WorkbookLists& lists) {
    TitleRows rows;
    const std::size_t n = std::min(lists.titles.size(), lists.times.size());
    for (std::size_t i = 0; i < n; ++i) rows.emplace_back(lists.titles[i], lists.times[i]);
    return rows;
}

}  // namespace

void merge_setlists(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs, double tolerance,
                    MergeResult& result) {
    const auto same = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance || same_double(a, b); };
    const auto rows = merge_sequence<std::string, double>(
        title_rows(base), title_rows(ours), title_rows(theirs),
        [&](const double* b, const double* o, const double* t, const std::string& title) {
            const std::string row = fmt::format("Setlist track \"{}\"", esc(title));
            return merge_row(
                b, o, t, same,
                [&](const double* base_time, double ours_time, double theirs_time) {
                    return pick(base_time, ours_time, theirs_time, same, row, "Timecode", result);
                },
                row, result);
        });
    result.merged.titles.clear();
    result.merged.times.clear();
    for (const auto& [title, time] : rows) {
        result.merged.titles.push_back(title);
        result.merged.times.push_back(time);
    }
    result.setlist_changed = result.merged.titles != ours.titles || result.merged.times != ours.times;
}

namespace {

// ---------- meta ----------

using MetaKey = std::pair<std::string, std::size_t>;  // key, which of the rows of that key
using MetaRows = std::vector<std::pair<MetaKey, std::string>>;

MetaRows meta_rows(const WorkbookLists& lists) {
    MetaRows rows;
    std::map<std::string, std::size_t> seen;
    for (const auto& [key, value] : lists.meta_rows) rows.push_back({{key, seen[key]++}, value});
    return rows;
}

}  // namespace

void merge_meta(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs,
                MergeResult& result) {
    result.merged.project_name =
        pick(&base.project_name, ours.project_name, theirs.project_name, "Meta row \"project_name\"", "Value", result);
    const auto rows = merge_sequence<MetaKey, std::string>(
        meta_rows(base), meta_rows(ours), meta_rows(theirs),
        [&](const std::string* b, const std::string* o, const std::string* t, const MetaKey& key) {
            const std::string row = fmt::format("Meta row \"{}\"", esc(key.first));
            return merge_row(
                b, o, t, std::equal_to<std::string>{},
                [&](const std::string* base_value, const std::string& ours_value, const std::string& theirs_value) {
                    return pick(base_value, ours_value, theirs_value, row, "Value", result);
                },
                row, result);
        });
    result.merged.meta_rows.clear();
    for (const auto& [key, value] : rows) result.merged.meta_rows.emplace_back(key.first, value);
    result.meta_changed = result.merged.project_name != ours.project_name || result.merged.meta_rows != ours.meta_rows;
}

void merge_scripts(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs,
                   MergeResult& result) {
    // The file's script of a cue it added goes with the cue to its new Id; a script the file holds
    // as the base did is the program's cue's.
    std::map<std::uint32_t, std::string> file = theirs.scripts;
    for (const auto& [old_id, new_id] : result.renumbered) {
        const auto it = file.find(old_id);
        if (it == file.end()) continue;
        const auto was = base.scripts.find(old_id);
        if (was != base.scripts.end() && was->second == it->second) continue;
        file[new_id] = it->second;
        if (was != base.scripts.end())
            it->second = was->second;
        else
            file.erase(it);
    }
    std::set<std::uint32_t> ids;
    for (const auto* side : {&base.scripts, &ours.scripts, &std::as_const(file)})
        for (const auto& [id, text] : *side) ids.insert(id);
    const auto find = [](const std::map<std::uint32_t, std::string>& side, std::uint32_t id) -> const std::string* {
        const auto it = side.find(id);
        return it == side.end() ? nullptr : &it->second;
    };
    result.merged.scripts.clear();
    for (const auto id : ids) {
        const std::string row = fmt::format("Script of cue {}", id);
        auto text = merge_row(
            find(base.scripts, id), find(ours.scripts, id), find(file, id), std::equal_to<std::string>{},
            [&](const std::string* b, const std::string& o, const std::string& t) {
                return pick(b, o, t, row, "Script", result);
            },
            row, result);
        if (text) result.merged.scripts.emplace(id, std::move(*text));
    }
    result.scripts_changed = result.merged.scripts != ours.scripts;
}

MergeResult merge_workbook(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs,
                           double time_tolerance, const ClaimCueId& claim) {
    MergeResult result;
    merge_cues(base, ours, theirs, result, claim);
    merge_setlists(base, ours, theirs, time_tolerance, result);
    merge_meta(base, ours, theirs, result);
    merge_scripts(base, ours, theirs, result);
    return result;
}

}  // namespace nv::project
