#pragma once
// The "waveform", "beatgrid" and "cues" records of a deck slot: the files a local sender names
// are copied into the track cache, its cues converted into the cached cue form, and each new
// cache file announced. What was already mirrored is skipped.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "msg/yrp_event.h"
#include "yrp_wire/records_file_ref.h"

namespace nv::local_yrp {

inline constexpr std::string_view kLog = "NembraViewer3::local_yrp::reader";

// Referenced files above this size are not copied (a long track's peaks are well under 1 MiB).
inline constexpr std::uintmax_t kMaxReferencedFileBytes = 64u << 20;

using EventSender = core::Sender<msg::YrpEvent>;

struct DeckSlotState {
    std::optional<std::string> track_key;     // MD5 of the title of the slot's last "metadata" record
    std::optional<std::string> waveform_key;  // file slot key of the last mirrored waveform
    std::optional<std::string> beatgrid_key;
    std::optional<std::vector<std::uint8_t>> last_cues;  // raw payload of the last cues written
    std::optional<yrp_wire::FileRef> pending_waveform;   // arrived before the slot had a title
};

// Where the cache lives: <config>/cache, with <config> given (tests) or the user's.
struct CacheLocation {
    std::optional<std::filesystem::path> config_dir;
};

// Creates the cache folder (and its parents) when missing; nothing, logged, when that fails.
std::optional<std::filesystem::path> cache_dir(const CacheLocation& where);

// Reads a file a sender named: only a regular file owned by this user and at most
// kMaxReferencedFileBytes long. Logs "Local YRP: can't read ..." on failure.
std::optional<std::vector<std::uint8_t>> read_file_logged(const std::filesystem::path& path,
                                                          std::uintmax_t max_bytes = kMaxReferencedFileBytes);

bool write_local_cache_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Why a waveform file is not a peak file the renderer can load; nothing when it is.
std::optional<std::string> peak_file_problem(std::span<const std::uint8_t> bytes);

std::string file_slot_key(std::string_view path, std::string_view key, std::span<const std::uint8_t> bytes);

// Each returns false only when an event could not be sent (the channel is closed).
bool handle_waveform_record(std::span<const std::uint8_t> payload, DeckSlotState& slot, const CacheLocation& where,
                            EventSender& events);
// Takes up a waveform kept pending once the slot has a track key.
bool retry_pending_waveform(DeckSlotState& slot, const CacheLocation& where, EventSender& events);
bool handle_beatgrid_record(std::span<const std::uint8_t> payload, DeckSlotState& slot, const CacheLocation& where,
                            EventSender& events);
bool handle_cues_record(std::span<const std::uint8_t> payload, DeckSlotState& slot, const CacheLocation& where,
                        EventSender& events);

}  // namespace nv::local_yrp
