#include "yrp_wire/datagrams.h"

#include <algorithm>

#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp_wire {

std::expected<std::vector<std::uint8_t>, DecodeError> leader_datagram(std::uint8_t live_deck, double position,
                                                                      std::string_view project) {
    auto payload = serialize_leader_payload(live_deck, position, project);
    if (!payload) return std::unexpected(payload.error());
    YrpDataPacket envelope;
    envelope.type = "leader";
    envelope.total = payload->size();
    envelope.order = 0;
    envelope.total_packets = 1;
    envelope.data = std::move(*payload);
    return YrpDataPacket::serialize_datagram(envelope);
}

std::size_t chunk_count(std::size_t payload_size) {
    return (payload_size + kWaveformChunkSize - 1) / kWaveformChunkSize;
}

std::expected<std::vector<std::uint8_t>, DecodeError> waveform_chunk_datagram(const Hash32& hash,
                                                                              std::span<const std::uint8_t> payload,
                                                                              std::uint32_t index) {
    const std::size_t from = std::size_t{index} * kWaveformChunkSize;
    const std::size_t to = std::min(from + kWaveformChunkSize, payload.size());
    YrpDataPacket envelope;
    envelope.type = "waveform";
    envelope.hash = hash;
    envelope.total = payload.size();
    envelope.order = index;
    envelope.total_packets = static_cast<std::uint32_t>(chunk_count(payload.size()));
    if (from < to)
        envelope.data.assign(payload.begin() + static_cast<std::ptrdiff_t>(from),
                             payload.begin() + static_cast<std::ptrdiff_t>(to));
    return YrpDataPacket::serialize_datagram(envelope);
}

}  // namespace nv::yrp_wire
