#pragma once
// The cue list: per exact track title, the cues placed on that track. The store never fails:
// an unknown title or id leaves it unchanged. Callers hold the shared lock around every use.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/snapshot.h"
#include "msg/cue.h"
#include "project/ods.h"

namespace nv::project {

// Script id of the global script; never the id of a cue.
inline constexpr std::uint32_t GLOBAL_SCRIPT_ID = std::numeric_limits<std::uint32_t>::max();

using CueEntry = msg::CueEntry;

// Total order of doubles: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
bool total_less(double a, double b);
// Each track's cues in the list's order: by time, ties as they come.
void sort_cue_map(msg::CueMap& cues);

struct CuelistManager {
    std::vector<std::string> tracks;  // first-cue order; never shrinks
    msg::CueMap cues;
    std::uint32_t next_id = 0;
    // Rows read from a workbook that got a fresh id (a second row of one Id, a row without Id):
    // the id, and the row it came from, for the next write to keep what a person added there.
    std::vector<std::pair<std::uint32_t, ods::RowOrigin>> renumbered;
    // Read from a sheet holding more rows than can be read: the stored sheet is kept, never
    // replaced by this part of it.
    bool cut_on_reading = false;
    // What the "cuelist" sheet may take as written (cue_row_bytes); less than its limit when the
    // rest of the workbook leaves less room (read_project).
    std::uint64_t byte_budget = ods::kMaxCuelistSheetBytes;

    // Why one more cue of that title would pass a project's limits (sheet_limits.h), or none when
    // it fits. Whoever can show the refusal asks first, under the same write lock.
    std::optional<std::string> add_refusal(std::string_view title);
    // Past a limit nothing is added, a warning is logged and GLOBAL_SCRIPT_ID is returned.
    std::uint32_t add_cue(const std::string& title, double time, double beatgrid);
    // The Id of a cue another writer of the workbook added, which the list is about to take
    // (ClaimCueId): `wanted` when no cue holds it, else the next this list would give that no cue
    // and `taken` hold; no cue added later is given it.
    std::uint32_t claim_id(std::optional<std::uint32_t> wanted, const std::function<bool(std::uint32_t)>& taken);
    void remove_cue(std::string_view title, std::uint32_t id);
    void set_cue_time(std::string_view title, std::uint32_t id, double time);
    void set_cue_beat(std::string_view title, std::uint32_t id, double beatgrid);
    void set_beat_sync(std::string_view title, std::uint32_t id, bool flag);
    // A label past a limit is refused with its text, and the cue keeps its label.
    std::optional<std::string> set_cue_label(std::string_view title, std::uint32_t id, std::string label);
    // Why the whole list could not be written back (a list read or imported), or none.
    std::optional<std::string> limit_refusal();
    // The "cuelist" sheet's rows as counted against byte_budget.
    std::uint64_t written_bytes();
    // Absent when the title has no entry; empty after its last cue was removed.
    const std::vector<CueEntry>* cues_for_track(std::string_view title) const;
    void sort_track_cues(std::string_view title);

    // Linear scan; add_cue uses the index.
    bool id_in_use(std::uint32_t id) const;

    // Lookup aids for add_cue, kept in step by the operations above; a direct change of `cues`
    // that alters a cue count is noticed and the aids are rebuilt from `cues`.
    struct Index {
        std::map<std::uint32_t, std::uint32_t> id_counts;  // id -> cues holding it
        std::size_t cue_count = 0;
        std::uint64_t written_bytes = 0;  // the "cuelist" sheet's rows, by cue_row_bytes
        // Tracks known to be sorted, with their list's buffer and size at that time.
        std::map<std::string, std::pair<const CueEntry*, std::size_t>, std::less<>> sorted;
    };
    Index index;
};

// One shared cue list: write lock to edit or import, read lock to look up or save.
struct SharedCuelist {
    mutable std::shared_mutex lock;
    CuelistManager manager;
    // The cues as last published; readers that must never wait (deck processing) read this.
    core::Snapshot<msg::CueMap> published;

    // Heard after every publish, under the write lock: the save thread's wake. Set and cleared
    // under the write lock by whoever `on_publish_owner` names.
    std::function<void()> on_publish;
    const void* on_publish_owner = nullptr;

    // Called under the write lock after every edit or import. Copies every cue: at record-cue
    // flood rate this copy, not the add, is the cost that grows with the list.
    void publish() {
        published.store(manager.cues);
        if (on_publish) on_publish();
    }
};

// The id of every cue, track by track in the list's order, read under the shared lock: what a
// reload of the cue scripts compiles.
std::vector<std::uint32_t> all_cue_ids(const SharedCuelist& cuelist);

// A cue as read from a file, before ids are made unique.
struct LoadedCue {
    std::string title;
    CueEntry cue;
    std::optional<std::uint32_t> id;  // absent when the file gave none or no usable one
    // Its row in the workbook (from 1) and the text its Id cell shows there; 0 for other files.
    std::uint32_t row = 0;
    std::string id_text;
};

// Builds a cue list from file rows in order. Ids from the file are kept; missing ones, repeats
// and the global-script id get fresh ids above the largest kept one; next_id is max + 1.
CuelistManager build_cuelist(std::vector<LoadedCue> rows, bool sort_tracks);

// A whole cue list read from a CSV file or the "cuelist" sheet of an ODS workbook, chosen by the
// extension as written. Errors: "Unsupported file extension: {ext}", "Failed to open file", or
// the ODS reader's text for a file that is no workbook, or the limit a list past one passes
// (limit_refusal): such a list is refused whole.
std::expected<CuelistManager, std::string> read_cue_list_file(const std::filesystem::path& path);

// Replaces the cue list with one read from a file, keeping its byte budget: a read list past it
// is refused whole (limit_refusal's text), and the list is as it was.
std::expected<void, std::string> replace_cue_list(CuelistManager& list, CuelistManager read);

// Replaces the cue list with read_cue_list_file's; on any error the list is as it was.
std::expected<void, std::string> import_cue_list(CuelistManager& list, const std::filesystem::path& path);

}  // namespace nv::project
