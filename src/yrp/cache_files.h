#pragma once
// Stores a whole "waveform", "beatgrid" or "cues" transfer in the track cache and says which
// ready event may follow. A ready event is only ever named for a file that is in place.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "msg/yrp_event.h"
#include "settings/cache.h"
#include "yrp/reassembly.h"

namespace nv::yrp {

// Writes through a temporary sibling renamed over the target; a failure leaves no temporary file.
std::expected<void, std::string> write_cache_file_atomic(const std::filesystem::path& target,
                                                         std::span<const std::uint8_t> bytes);

// Decodes the payload, writes its cache file under <config>/cache and logs as the listener does;
// then trims the cache to `caps`, least recently used files first.
// Returns the ready event to send, or nothing when no file is in place for it.
std::optional<msg::YrpEventKind> store_transfer(const CompletedTransfer& transfer, std::uint32_t sender,
                                                const std::optional<std::filesystem::path>& config_dir,
                                                const settings::CacheCaps& caps = {});

}  // namespace nv::yrp
