#pragma once
// Payloads carried in a `YrpDataPacket`'s `Data`: waveform transfers (read and written), and the
// leader packet, the web viewer's mode frame and the relay's deck announcement (written only).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

struct WaveformData {
    Hash32 hash{};                    // the track key as 32 ASCII characters
    std::vector<std::uint8_t> data;   // the waveform cache file, byte for byte
    bool replace = false;

    static std::expected<std::vector<std::uint8_t>, DecodeError> serialize(const WaveformData& waveform);
    static std::expected<WaveformData, DecodeError> deserialize(std::span<const std::uint8_t> bytes);
    bool operator==(const WaveformData&) const = default;
};

// {LiveDeck, Position (always float 64), Project}
std::expected<std::vector<std::uint8_t>, DecodeError> serialize_leader_payload(std::uint8_t live_deck, double position,
                                                                                std::string_view project);

// {mode}: 0 Big Display, 1 Deck Grid.
std::expected<std::vector<std::uint8_t>, DecodeError> encode_mode_payload(std::uint8_t mode);

struct AmbrelDeckWaveform {
    std::uint8_t deck = 0;
    std::string md5;
    std::string rev;
    std::uint32_t size = 0;
    double px_per_s = 0.0;
};

// {decks: [{deck, md5, rev, size, px_per_s}, ...]}
std::expected<std::vector<std::uint8_t>, DecodeError> serialize_decks_message(
    std::span<const AmbrelDeckWaveform> decks);

}  // namespace nv::yrp_wire
