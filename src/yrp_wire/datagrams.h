#pragma once
// Whole datagrams the viewer sends to the YRP group: the leader packet and the chunks of a
// waveform transfer, each a `YrpDataPacket` behind the kind byte 5.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "yrp_wire/records_common.h"

namespace nv::yrp_wire {

// The kind byte 5 and the "leader" envelope around {LiveDeck, Position, Project}.
std::expected<std::vector<std::uint8_t>, DecodeError> leader_datagram(std::uint8_t live_deck, double position,
                                                                      std::string_view project);

inline constexpr std::size_t kWaveformChunkSize = 1200;

std::size_t chunk_count(std::size_t payload_size);

// Datagram of chunk `index` of an encoded WaveformData payload.
std::expected<std::vector<std::uint8_t>, DecodeError> waveform_chunk_datagram(const Hash32& hash,
                                                                              std::span<const std::uint8_t> payload,
                                                                              std::uint32_t index);

}  // namespace nv::yrp_wire
