#pragma once
// Collects the chunks of "waveform", "beatgrid" and "cues" transfers per content hash until a
// transfer is whole. Pure bookkeeping: the caller passes the arrival time and acts on what
// comes back. Everything a sender states (sizes, counts) is checked against fixed caps before
// it is believed, so a peer can neither exhaust memory nor fake a complete transfer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "yrp_wire/records_data_packet.h"

namespace nv::yrp {

enum class TransferType { Waveform = 0, Beatgrid = 1, Cues = 2 };

// "waveform", "beatgrid" or "cues"; nothing for any other type text.
std::optional<TransferType> transfer_type(std::string_view type);
std::string_view transfer_type_name(TransferType type);

struct ReassemblyLimits {
    std::uint64_t max_transfer_bytes = 32ull << 20;  // Total and bytes held per transfer
    std::uint32_t max_chunks = 1u << 16;             // orders held per transfer
    std::size_t max_open_per_type = 32;
    std::size_t max_open_per_sender = 8;          // per type; a six-deck sender answers all decks at once
    std::uint64_t max_held_bytes = 128ull << 20;  // all open transfers together
    std::chrono::steady_clock::duration max_age = std::chrono::seconds(30);
};

struct ReassemblyBuffer {
    std::uint64_t total = 0;
    std::uint32_t total_packets = 0;  // 0: the sender did not say
    std::uint64_t received = 0;
    std::chrono::steady_clock::time_point start;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> chunks;  // arrival order
    std::set<std::uint32_t> orders;
    std::uint32_t sender = 0;  // who opened it, for the per-sender cap
};

enum class ChunkResult { Added, Repeated, Restarted, Refused };

// Adds one chunk to `buffer`. A changed Total or TotalPackets, or other bytes under an order
// already held, restart the buffer with this chunk. A chunk whose order lies outside the stated
// packet count, or that would take the bytes held past Total, is refused.
ChunkResult add_chunk(ReassemblyBuffer& buffer, std::uint64_t total, std::uint32_t total_packets, std::uint32_t order,
                      std::vector<std::uint8_t> bytes, std::chrono::steady_clock::time_point now,
                      const ReassemblyLimits& limits);

// Whole when every order 0..n-1 is held (n = TotalPackets, or the count held when it was not
// given) and the bytes held add up to Total.
bool is_complete(const ReassemblyBuffer& buffer);

// The chunks joined in order; the buffer's chunks are released as they are copied.
std::vector<std::uint8_t> put_together(ReassemblyBuffer& buffer);

struct CompletedTransfer {
    TransferType type = TransferType::Waveform;
    yrp_wire::Hash32 packet_hash{};
    std::vector<std::uint8_t> payload;
};

class ReassemblyTables {
public:
    explicit ReassemblyTables(ReassemblyLimits limits = {}) : limits_(limits) {}

    // One data packet of a transfer type from `sender` (IPv4, host order). Returns the payload
    // once the transfer is whole; its buffer is gone by then.
    std::optional<CompletedTransfer> offer(TransferType type, yrp_wire::YrpDataPacket packet, std::uint32_t sender,
                                           std::chrono::steady_clock::time_point now);

    // Drops every buffer that (re)started max_age or longer ago.
    void evict_expired(std::chrono::steady_clock::time_point now);

    std::size_t open_transfers(TransferType type) const { return maps_[static_cast<int>(type)].size(); }
    std::uint64_t held_bytes() const { return held_; }

private:
    using Map = std::map<std::string, ReassemblyBuffer>;
    void evict_expired(Map& map, std::chrono::steady_clock::time_point now);
    std::size_t open_by(const Map& map, std::uint32_t sender) const;

    ReassemblyLimits limits_;
    Map maps_[3];
    std::uint64_t held_ = 0;
};

}  // namespace nv::yrp
