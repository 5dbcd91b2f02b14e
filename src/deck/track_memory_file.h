#pragma once
// The track memory kept in a file, so that a restart while the players go on playing still knows
// what they loaded: the last track of each player of each source, with the length it reported
// and, per source, when it was last heard (wall-clock time). What comes back from the file waits
// for its player to report the same length before a deck shows it.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "core/channel.h"
#include "core/error.h"
#include "core/worker.h"
#include "deck/track_memory.h"

namespace nv::deck {

// The largest file read back; 16 × 12 tracks with long texts fit well within it.
inline constexpr std::size_t kTrackMemoryFileBytes = 4u << 20;

// The file's text: the tracks whose length is known, each source's last word as wall-clock time.
std::string track_memory_text(const TrackMemory& memory, TrackMemory::TimePoint now,
                              std::chrono::system_clock::time_point wall_now);

// The memory as the text holds it, every track unconfirmed, listening from `now` on; a source last
// heard kKeptOverRestarts or more before `wall_now` is left out. Error text for a file this build
// did not write.
std::expected<TrackMemory, std::string> track_memory_from_text(std::string_view text, TrackMemory::TimePoint now,
                                                               std::chrono::system_clock::time_point wall_now);

// Reads the file: a missing one is an empty memory; one that cannot be read or understood is
// logged ("Failed to read track memory ...") and moved aside as "<name>.invalid-<UTC stamp>",
// and gives an empty memory.
TrackMemory load_track_memory(const std::filesystem::path& path, TrackMemory::TimePoint now,
                              std::chrono::system_clock::time_point wall_now);

// The "track-memory" thread: writes each text it is sent to the file (replacing it), the newest
// of those waiting; ends once every sender is gone and the last text is written.
class TrackMemoryWriter {
public:
    static std::expected<TrackMemoryWriter, core::Error> start(std::filesystem::path path,
                                                               core::Receiver<std::string> texts);

private:
    explicit TrackMemoryWriter(core::Worker worker) : worker_(std::move(worker)) {}
    core::Worker worker_;
};

}  // namespace nv::deck
