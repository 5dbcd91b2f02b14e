#pragma once
// Beatgrid of a track: read from "beatgrid" transfers and the local sender's beatgrid files,
// and kept byte for byte as the beatgrid cache file. The program never writes one.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct BeatgridMarker {
    float bpm = 0.0f;
    float position = 0.0f;
    bool terminal = false;
    std::uint32_t beats_to_next = 0;
    bool operator==(const BeatgridMarker&) const = default;
};

struct BeatgridPayload {
    Hash32 hash{};
    std::uint32_t total = 0;
    std::vector<BeatgridMarker> markers;
    bool operator==(const BeatgridPayload&) const = default;
};

std::expected<BeatgridPayload, DecodeError> decode_beatgrid_payload(std::span<const std::uint8_t> bytes);

}  // namespace nv::yrp_wire
