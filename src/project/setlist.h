#pragma once
// The show's setlist: titles with start times, looked up by exact or fuzzy title.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/ods.h"

namespace nv::project {

struct SetlistManager {
    std::vector<std::string> titles;
    std::vector<double> times;  // seconds, same index as `titles`
    float threshold = 0.8f;
    bool fuzzy = true;
    // Read from a sheet holding more rows than can be read: the stored sheet is kept, never
    // replaced by this part of it. Whoever replaces `titles` wholesale clears it.
    bool cut_on_reading = false;
    // What the "setlist" sheet may take as written (setlist_row_bytes); less than its limit when
    // the rest of the workbook leaves less room (read_project).
    std::uint64_t byte_budget = ods::kMaxSetlistSheetBytes;

    // Why one more track of that title would pass a project's limits (sheet_limits.h), or none
    // when it fits or is listed already (add_track skips it). Whoever can show the refusal asks
    // first, under the same lock.
    std::optional<std::string> add_refusal(std::string_view title);
    // Why the whole setlist could not be written back (one read or imported), or none.
    std::optional<std::string> limit_refusal();
    // The "setlist" sheet's rows as counted against byte_budget.
    std::uint64_t written_bytes();
    // Why these titles in place of the setlist's could not be written back, or none.
    std::optional<std::string> refusal_for(const std::vector<std::string>& titles) const;
    // Refuses a title already present (exact text): false, and a log line "Track … already in
    // setlist, skipping add" (while a DuplicateTitleNote is open, counted into its one line).
    // Past a limit (add_refusal): false, and a warning.
    bool add_track(std::string title, double time);
    void remove_track(std::string_view title);
    // The entry at `position` (both lists), keeping the duplicate check in step; false past the end.
    bool remove_at(std::size_t position);
    // False past the end, for a title another entry holds (a second entry of a title would not
    // survive add_track when the setlist is read back), and for one past a limit (with a warning).
    bool set_title(std::size_t position, std::string title);
    // 0 when nothing matches.
    double time_for_title(std::string_view title) const;

    // add_track's duplicate check: title -> entries holding it, kept in step by add_track and
    // remove_track. Rebuilt when `titles` was replaced or resized by a direct writer.
    struct Index {
        std::map<std::string, std::size_t, std::less<>> counts;
        const std::string* data = nullptr;
        std::size_t size = 0;
        std::uint64_t written_bytes = 0;  // the "setlist" sheet's rows, by setlist_row_bytes
    };
    Index index;

    // Titles add_track refused while a DuplicateTitleNote is open on this setlist.
    struct Skipped {
        bool gathering = false;
        std::size_t count = 0;
        std::string first;
    };
    Skipped skipped;

    // Titles renamed by set_title -> the titles the row had before, latest first: the workbook
    // holds one of them (the one last written), so what a person added to that row follows the
    // rename (a row that shows the new title itself goes first).
    std::map<std::string, std::vector<std::string>, std::less<>> renamed;
};

// Opened around an import: the titles add_track refuses meanwhile make one log line with their
// count when it closes, however many rows repeat. A note opened inside another does nothing.
class DuplicateTitleNote {
public:
    explicit DuplicateTitleNote(SetlistManager& setlist);
    ~DuplicateTitleNote();
    DuplicateTitleNote(const DuplicateTitleNote&) = delete;
    DuplicateTitleNote& operator=(const DuplicateTitleNote&) = delete;

private:
    SetlistManager* setlist_;  // null when an outer note gathers
};

// One shared setlist; every use holds `lock`.
struct SharedSetlist {
    std::mutex lock;
    SetlistManager manager;
};

struct SetlistRow {
    std::string title;
    std::string hour;
    std::string minute;
    std::string second;
    std::string frame;
    std::size_t index = 0;
};

std::vector<SetlistRow> build_setlist_rows(const std::vector<std::string>& titles, const std::vector<double>& times,
                                           double fps);

}  // namespace nv::project
