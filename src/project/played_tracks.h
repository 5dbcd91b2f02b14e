#pragma once
// The played-tracks export: the track-log records of a local date-time range as a CSV playlist,
// each row ending when the next track was loaded on the same deck.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/file_dialogs.h"
#include "project/track_log.h"

namespace nv::project {

// Local wall-clock time as the date-time pickers deliver it.
struct LocalDateTime {
    std::int32_t year = 1970;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

bool is_valid(const LocalDateTime& t);

// The instant of a local date-time in the system's time zone, in ms since the Unix epoch: the
// earlier one when the hour repeats, the first instant after the gap when it was skipped, 0
// before 1970.
std::uint64_t local_datetime_to_millis(const LocalDateTime& t);
// "%Y-%m-%d %H:%M:%S" in local time; empty when the instant is no calendar date.
std::string format_local_millis(std::uint64_t millis);

// The whole CSV text for records already filtered to a range that ends at `range_end`.
std::string tracklist_csv(const std::vector<TrackEvent>& records, std::uint64_t range_end);

void export_playlist(LocalDateTime start, LocalDateTime end, std::shared_ptr<FileDialogs> dialogs,
                     std::optional<std::filesystem::path> track_log = track_log_path());

}  // namespace nv::project
