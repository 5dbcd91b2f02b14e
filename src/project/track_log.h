#pragma once
// The played-track log: every track loaded on a deck while logging is on, one compact JSON
// object a line in <config>/track_log.jsonl. Records wait in memory and are appended in batches
// (the 10-second UI timer and the exit handler), so a track change costs no file access.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"

namespace nv::project {

struct TrackEvent {
    std::string title;
    std::string artist;
    std::string album;
    std::string event;        // "track_changed_deck_<1-6>"
    std::uint64_t timestamp;  // ms since the Unix epoch, UTC
    bool operator==(const TrackEvent&) const = default;
};

// The UI thread's logger; used on that thread only.
struct TrackLogger {
    std::vector<TrackEvent> pending;
    bool enabled = false;
    std::optional<std::filesystem::path> file;  // track_log_path() unless a test says otherwise
    const core::Clock* clock = &core::system_clock();
};

// <config>/track_log.jsonl, nothing without a configuration folder.
std::optional<std::filesystem::path> track_log_path();

// Records a track change when logging is enabled. A clock before 1970 stamps 0.
void record_track_event(TrackLogger& logger, std::string title, std::string artist, std::string album,
                        std::uint8_t deck);
// Appends all pending records to the file and empties the list; when the file cannot be opened
// the records stay pending for the next call.
void log_track_event(TrackLogger& logger);
// The 10-second timer's body.
void forward_track_event(TrackLogger& logger);
// Applying the track_logging_enabled setting: switching off drops what is pending.
void set_track_logging(TrackLogger& logger, bool enabled);
// Empties the file (creating it); pending records are kept.
void clear_track_log(const std::optional<std::filesystem::path>& file = track_log_path());

// One line of the file, without its line feed.
std::string track_event_json(const TrackEvent& event);
// Parses one trimmed line: an object with the five keys (any order, others ignored) or an
// array of the five values. The error names the problem with its line and column.
std::expected<TrackEvent, std::string> parse_track_event(std::string_view line);

// The records with start <= timestamp <= end, in file order. Lines that are not records
// (including ones that are not UTF-8) are skipped with a warning; a missing or unreadable file
// is an error.
std::expected<std::vector<TrackEvent>, std::string> read_track_events(const std::filesystem::path& file,
                                                                      std::uint64_t start, std::uint64_t end);
std::expected<std::vector<TrackEvent>, std::string> read_track_events(std::uint64_t start, std::uint64_t end);

}  // namespace nv::project
