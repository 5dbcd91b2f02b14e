#include "project/cuelist.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "core/log.h"
#include "project/cue_csv.h"
#include "project/ods.h"
#include "project/sheet_limits.h"
#include "project/text_util.h"
#include "project/workbook.h"

namespace nv::project {

bool total_less(double a, double b) {
    auto key = [](double v) {
        std::int64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
}

void sort_cue_map(msg::CueMap& cues) {
    for (auto& [title, track] : cues)
        std::stable_sort(track.begin(), track.end(),
                         [](const CueEntry& a, const CueEntry& b) { return total_less(a.time, b.time); });
}

namespace {

CueEntry* find_cue(CuelistManager& list, std::string_view title, std::uint32_t id) {
    const auto it = list.cues.find(std::string(title));
    if (it == list.cues.end()) return nullptr;
    for (auto& cue : it->second)
        if (cue.id == id) return &cue;
    return nullptr;
}

std::size_t count_cues(const msg::CueMap& cues) {
    std::size_t n = 0;
    for (const auto& [title, list] : cues) n += list.size();
    return n;
}

// Rebuilds the id counts when `cues` was changed behind the manager's back.
void sync_ids(CuelistManager& list) {
    auto& index = list.index;
    if (index.cue_count == count_cues(list.cues)) return;
    index.id_counts.clear();
    index.sorted.clear();
    index.cue_count = 0;
    index.written_bytes = 0;
    for (const auto& [title, cues] : list.cues)
        for (const auto& cue : cues) {
            ++index.id_counts[cue.id], ++index.cue_count;
            index.written_bytes += cue_row_bytes(title, cue.label);
        }
}

// What the limits refuse when the list would hold `cues` cues written in `bytes`.
std::optional<std::string> over_limits(const CuelistManager& list, std::uint64_t cues, std::uint64_t bytes) {
    if (cues > kMaxDataRows) return cue_list_full_text();
    if (bytes > list.byte_budget) return cue_list_bytes_text(list.byte_budget);
    return std::nullopt;
}

// Refusals at a flood's rate (record-cue from a controller) come a few a second.
log::RateLimit refusals(std::chrono::seconds(1), 5);

void log_refusal(const std::string& text) {
    if (auto held = refusals.admit()) log::warn(log::kApp, "{}{}", cue_not_added_text(text), log::held_note(*held));
}

void forget_id(CuelistManager::Index& index, std::uint32_t id) {
    const auto it = index.id_counts.find(id);
    if (it == index.id_counts.end()) return;
    if (--it->second == 0) index.id_counts.erase(it);
    --index.cue_count;
}

void mark_sorted(CuelistManager::Index& index, const std::string& title, const std::vector<CueEntry>& cues) {
    index.sorted.insert_or_assign(title, std::pair{cues.data(), cues.size()});
}

bool known_sorted(const CuelistManager::Index& index, std::string_view title, const std::vector<CueEntry>& cues) {
    const auto it = index.sorted.find(title);
    return it != index.sorted.end() && it->second == std::pair{cues.data(), cues.size()};
}

// The next Id from next_id on that no cue and `taken` hold: the global script's id and ids still
// held after a wrap-around are skipped.
std::uint32_t free_id(const CuelistManager& list, const std::function<bool(std::uint32_t)>& taken) {
    std::uint32_t id = list.next_id;
    for (std::uint64_t tries = 0;
         (id == GLOBAL_SCRIPT_ID || list.index.id_counts.contains(id) || (taken && taken(id))) &&
         tries <= GLOBAL_SCRIPT_ID;
         ++tries)
        ++id;
    return id;
}

}  // namespace

std::vector<std::uint32_t> all_cue_ids(const SharedCuelist& cuelist) {
    std::vector<std::uint32_t> ids;
    std::shared_lock read(cuelist.lock);
    for (const auto& [title, cues] : cuelist.manager.cues)
        for (const auto& cue : cues) ids.push_back(cue.id);
    return ids;
}

std::optional<std::string> CuelistManager::add_refusal(std::string_view title) {
    if (title.size() > kMaxImportFieldBytes) return field_too_long_text();
    sync_ids(*this);
    return over_limits(*this, index.cue_count + 1, index.written_bytes + cue_row_bytes(title, {}));
}

std::optional<std::string> CuelistManager::limit_refusal() {
    sync_ids(*this);
    for (const auto& [title, list] : cues) {
        if (title.size() > kMaxImportFieldBytes) return field_too_long_text();
        for (const auto& cue : list)
            if (cue.label.size() > kMaxImportFieldBytes) return field_too_long_text();
    }
    return over_limits(*this, index.cue_count, index.written_bytes);
}

std::uint64_t CuelistManager::written_bytes() {
    sync_ids(*this);
    return index.written_bytes;
}

std::uint32_t CuelistManager::claim_id(std::optional<std::uint32_t> wanted,
                                       const std::function<bool(std::uint32_t)>& taken) {
    sync_ids(*this);
    std::uint32_t id = 0;
    if (wanted && *wanted != GLOBAL_SCRIPT_ID && !index.id_counts.contains(*wanted))
        id = *wanted;
    else
        id = free_id(*this, taken);
    // An Id below next_id is one this list gives only after a wrap-around, which skips held ones.
    if (id >= next_id) next_id = id + 1;
    return id;
}

std::uint32_t CuelistManager::add_cue(const std::string& title, double time, double beatgrid) {
    if (auto refused = add_refusal(title)) {
        log_refusal(*refused);
        return GLOBAL_SCRIPT_ID;
    }
    const std::uint32_t id = free_id(*this, {});
    auto [entry, added] = cues.try_emplace(title);
    if (added && std::find(tracks.begin(), tracks.end(), title) == tracks.end()) tracks.push_back(title);
    auto& list = entry->second;
    // A track left unsorted (CSV import, direct edits) is sorted once; after that each new cue
    // goes to its place, after cues of equal time, as the stable sort would put it.
    if (!known_sorted(index, title, list)) {
        std::stable_sort(list.begin(), list.end(),
                         [](const CueEntry& a, const CueEntry& b) { return total_less(a.time, b.time); });
    }
    const auto place = std::upper_bound(list.begin(), list.end(), time,
                                        [](double t, const CueEntry& c) { return total_less(t, c.time); });
    list.insert(place, CueEntry{.label = {}, .time = time, .beatgrid = beatgrid, .id = id, .beat_sync = false});
    mark_sorted(index, title, list);
    ++index.id_counts[id];
    ++index.cue_count;
    index.written_bytes += cue_row_bytes(title, {});
    next_id = id + 1;
    return id;
}

void CuelistManager::remove_cue(std::string_view title, std::uint32_t id) {
    const auto it = cues.find(std::string(title));
    if (it == cues.end()) return;
    auto& list = it->second;
    const auto cue = std::find_if(list.begin(), list.end(), [id](const CueEntry& c) { return c.id == id; });
    if (cue == list.end()) return;
    sync_ids(*this);
    forget_id(index, id);
    index.written_bytes -= std::min(index.written_bytes, cue_row_bytes(title, cue->label));
    const bool was_sorted = known_sorted(index, title, list);
    list.erase(cue);
    if (was_sorted) mark_sorted(index, it->first, list);
}

void CuelistManager::set_cue_time(std::string_view title, std::uint32_t id, double time) {
    if (auto* cue = find_cue(*this, title, id)) cue->time = time;
    sort_track_cues(title);
}

void CuelistManager::set_cue_beat(std::string_view title, std::uint32_t id, double beatgrid) {
    if (auto* cue = find_cue(*this, title, id)) cue->beatgrid = beatgrid;
}

void CuelistManager::set_beat_sync(std::string_view title, std::uint32_t id, bool flag) {
    if (auto* cue = find_cue(*this, title, id)) cue->beat_sync = flag;
}

std::optional<std::string> CuelistManager::set_cue_label(std::string_view title, std::uint32_t id, std::string label) {
    auto* cue = find_cue(*this, title, id);
    if (!cue) return std::nullopt;
    if (label.size() > kMaxImportFieldBytes) return field_too_long_text();
    sync_ids(*this);
    const std::uint64_t old_bytes = cue_row_bytes(title, cue->label);
    const std::uint64_t new_bytes = cue_row_bytes(title, label);
    const std::uint64_t bytes = index.written_bytes - std::min(index.written_bytes, old_bytes) + new_bytes;
    if (new_bytes > old_bytes)
        if (auto refused = over_limits(*this, index.cue_count, bytes)) return refused;
    cue->label = std::move(label);
    index.written_bytes = bytes;
    return std::nullopt;
}

const std::vector<CueEntry>* CuelistManager::cues_for_track(std::string_view title) const {
    const auto it = cues.find(std::string(title));
    return it == cues.end() ? nullptr : &it->second;
}

void CuelistManager::sort_track_cues(std::string_view title) {
    const auto it = cues.find(std::string(title));
    if (it == cues.end() || it->second.size() < 2) return;
    std::stable_sort(it->second.begin(), it->second.end(),
                     [](const CueEntry& a, const CueEntry& b) { return total_less(a.time, b.time); });
    mark_sorted(index, it->first, it->second);
}

bool CuelistManager::id_in_use(std::uint32_t id) const {
    for (const auto& [title, list] : cues)
        for (const auto& cue : list)
            if (cue.id == id) return true;
    return false;
}

CuelistManager build_cuelist(std::vector<LoadedCue> rows, bool sort_tracks) {
    std::set<std::uint32_t> used;
    std::vector<bool> fresh(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& id = rows[i].id;
        fresh[i] = !id || *id == GLOBAL_SCRIPT_ID || !used.insert(*id).second;
    }
    // Fresh ids continue above the largest kept id, skipping ids in use and the global id.
    std::uint32_t next = used.empty() ? 0 : *used.rbegin() + 1;
    auto take = [&]() {
        while (next == GLOBAL_SCRIPT_ID || used.contains(next)) ++next;
        used.insert(next);
        return next++;
    };
    CuelistManager list;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        row.cue.id = fresh[i] ? take() : *row.id;
        if (fresh[i] && row.row)
            list.renumbered.emplace_back(row.cue.id, ods::RowOrigin{std::move(row.id_text), row.row});
        auto [entry, added] = list.cues.try_emplace(row.title);
        if (added) list.tracks.push_back(row.title);
        entry->second.push_back(std::move(row.cue));
    }
    list.next_id = used.empty() ? 0 : *used.rbegin() + 1;
    if (list.next_id == GLOBAL_SCRIPT_ID) list.next_id = 0;  // add_cue skips ids in use after the wrap
    if (sort_tracks)
        for (const auto& title : list.tracks) list.sort_track_cues(title);
    return list;
}

namespace {

std::expected<CuelistManager, std::string> read_list(const std::filesystem::path& path) {
    const std::string ext = file_extension(path);
    if (ext == "csv") {
        // The reader refuses a file over the project's cue limit while reading it.
        auto loaded = read_cue_csv(path);
        if (!loaded) return std::unexpected(loaded.error());
        return build_cuelist(std::move(*loaded), false);
    }
    if (ext == "ods") {
        // Only a workbook replaces the list; one without a "cuelist" sheet empties it.
        static constexpr std::string_view kOnly[] = {"cuelist"};
        auto workbook = load_ods_workbook(path, kOnly);
        if (!workbook) {
            const auto& error = workbook.error();
            if (error.kind == IoError::Kind::Other) return std::unexpected(error.message);
            return std::unexpected(std::string("Failed to open file"));
        }
        if (auto refused = header_refusal(*workbook)) return std::unexpected(std::move(*refused));
        auto read = cuelist_from_workbook(*workbook);
        if (read.cut_on_reading) return std::unexpected(*unwritable_sheet_text("cuelist", true, read.limit_refusal()));
        return read;
    }
    return std::unexpected("Unsupported file extension: " + ext);
}

}  // namespace

std::expected<CuelistManager, std::string> read_cue_list_file(const std::filesystem::path& path) {
    auto list = read_list(path);
    // A list that could not be written back is refused whole, never cut.
    if (list)
        if (auto refused = list->limit_refusal()) return std::unexpected(std::move(*refused));
    return list;
}

std::expected<void, std::string> replace_cue_list(CuelistManager& list, CuelistManager read) {
    read.byte_budget = list.byte_budget;
    if (auto refused = read.limit_refusal()) return std::unexpected(std::move(*refused));
    list = std::move(read);
    return {};
}

std::expected<void, std::string> import_cue_list(CuelistManager& list, const std::filesystem::path& path) {
    auto read = read_cue_list_file(path);
    if (!read) return std::unexpected(std::move(read.error()));
    return replace_cue_list(list, std::move(*read));
}

}  // namespace nv::project
