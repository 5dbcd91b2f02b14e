#pragma once
// The live-state payloads for the web viewers and the relay: small maps written key by key in a
// fixed order, which the viewer page and the relay read byte for byte.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "yrp_wire/records_common.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::yrp_wire {

struct TimecodeMessage {
    std::uint8_t hour = 0, minute = 0, second = 0, frame = 0;
};
struct CueMessage {
    std::string name;
    std::uint32_t time = 0;  // whole beats when `beat`, else whole seconds
    bool beat = false;
};
struct DeckMessage {
    std::uint8_t deck = 0;
    std::string title;
    double elapsed = 0, remaining = 0;
    std::uint8_t hour = 0, minute = 0, second = 0, frame = 0;
    std::string artist;
};
struct TrackMessage {
    std::string title, artist;
    std::optional<double> elapsed, remaining;  // absent: nil
};
struct RelayTimecodeMessage {
    std::uint8_t hour = 0, minute = 0, second = 0, frame = 0;
    std::uint32_t ts23 = 0;
    float fps = 0;
};
struct RelayDeckMessage {
    std::uint8_t deck = 0;
    std::string title;
    double elapsed = 0, remaining = 0;
    std::uint8_t hour = 0, minute = 0, second = 0, frame = 0;
    std::uint32_t ts23 = 0;
    float fps = 0;
    std::string artist;
};
struct OnairMessage {
    std::uint32_t session = 0, seq = 0;
    std::vector<std::uint8_t> levels;  // one array element per byte
};

using Payload = std::expected<std::vector<std::uint8_t>, DecodeError>;

Payload serialize_timecode_message(const TimecodeMessage& m);
Payload serialize_cue_message(const CueMessage& m);
Payload serialize_deck_message(const DeckMessage& m);
Payload serialize_track_message(const TrackMessage& m);
Payload serialize_relay_timecode_message(const RelayTimecodeMessage& m);
Payload serialize_relay_deck_message(const RelayDeckMessage& m);
Payload serialize_onair_message(const OnairMessage& m);

// The envelope of every viewer and relay message: `Hash` 32 zero bytes, `Total` 1, `Order` 0,
// `TotalPackets` 1.
YrpDataPacket viewer_packet(std::string type, std::vector<std::uint8_t> payload);

// The "mode" packet; nothing (after an ERROR line) when the payload cannot be written.
std::optional<YrpDataPacket> encode_ws_message(std::uint8_t mode);

}  // namespace nv::yrp_wire
