#pragma once
// Payload entries of discovery and measurement messages: a 4-byte key, the value size as u32
// big-endian, then the value, with the keys and layouts that Link peers of every maker use.
// Values are big-endian: times i64 microseconds, beats i64 micro-beats, the tempo i64
// microseconds per beat, bools one byte 0 or 1, endpoints 4 address bytes and a u16 port.
// Unknown keys are skipped by their size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "link/session/codec_error.h"
#include "link/session/types.h"

namespace nv::link {

struct PayloadKind {
    std::string_view key;  // 4 ASCII bytes; empty for a kind that is never put on the wire
    std::uint32_t value_size;
};

// In the order of the PayloadEntry alternatives.
inline constexpr std::array<PayloadKind, 8> kPayloadKinds = {{
    {"__ht", 8},   // HostTime
    {"__gt", 8},   // GhostTime
    {"_pgt", 8},   // PrevGhostTime
    {"tmln", 24},  // Timeline: microseconds per beat, beat origin, time origin
    {"sess", 8},   // SessionMembership: the session id's bytes
    {"stst", 17},  // StartStopState: is_playing, beats, time
    {"mep4", 6},   // MeasurementEndpointV4
    {"", 6},       // AudioEndpointV4: no key; encoding one fails, and peers' audio entries are skipped
}};

inline constexpr std::size_t kPayloadEntryHeaderSize = 8;

// Key, size field and value.
std::size_t encoded_size(const PayloadEntry& entry);

std::expected<std::vector<std::uint8_t>, CodecError> encode_payload(std::span<const PayloadEntry> entries);
// Appends to `out`; on failure `out` is left as it was.
std::expected<void, CodecError> encode_payload_into(std::span<const PayloadEntry> entries,
                                                    std::vector<std::uint8_t>& out);

std::expected<std::vector<PayloadEntry>, CodecError> parse_payload_entries(std::span<const std::uint8_t> payload);

}  // namespace nv::link
