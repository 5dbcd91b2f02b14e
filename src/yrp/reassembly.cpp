#include "yrp/reassembly.h"

#include <algorithm>

namespace nv::yrp {

std::optional<TransferType> transfer_type(std::string_view type) {
    if (type == "waveform") return TransferType::Waveform;
    if (type == "beatgrid") return TransferType::Beatgrid;
    if (type == "cues") return TransferType::Cues;
    return std::nullopt;
}

std::string_view transfer_type_name(TransferType type) {
    switch (type) {
        case TransferType::Waveform:
            return "waveform";
        case TransferType::Beatgrid:
            return "beatgrid";
        case TransferType::Cues:
            return "cues";
    }
    return "waveform";
}

namespace {

void restart(ReassemblyBuffer& b, std::uint64_t total, std::uint32_t total_packets,
             std::chrono::steady_clock::time_point now) {
    b.chunks.clear();
    b.orders.clear();
    b.total = total;
    b.total_packets = total_packets;
    b.received = 0;
    b.start = now;
}

}  // namespace

ChunkResult add_chunk(ReassemblyBuffer& b, std::uint64_t total, std::uint32_t total_packets, std::uint32_t order,
                      std::vector<std::uint8_t> bytes, std::chrono::steady_clock::time_point now,
                      const ReassemblyLimits& limits) {
    bool restarted = false;
    const bool new_count = total_packets != 0 && b.total_packets != 0 && total_packets != b.total_packets;
    bool other_bytes = false;
    if (b.orders.contains(order)) {
        const auto held =
            std::find_if(b.chunks.begin(), b.chunks.end(), [&](const auto& c) { return c.first == order; });
        other_bytes = held != b.chunks.end() && held->second != bytes;
    }
    if (total != b.total || new_count || other_bytes) {
        restart(b, total, total_packets, now);
        restarted = true;
    } else if (b.total_packets == 0) {
        b.total_packets = total_packets;
    }
    if (!restarted && b.orders.contains(order)) return ChunkResult::Repeated;

    // What no whole transfer can hold is refused rather than kept until eviction.
    if (b.total_packets != 0 && order >= b.total_packets) return ChunkResult::Refused;
    if (b.orders.size() >= limits.max_chunks) return ChunkResult::Refused;
    if (bytes.size() > b.total - b.received) return ChunkResult::Refused;

    b.orders.insert(order);
    b.received += bytes.size();
    b.chunks.emplace_back(order, std::move(bytes));
    return restarted ? ChunkResult::Restarted : ChunkResult::Added;
}

bool is_complete(const ReassemblyBuffer& b) {
    if (b.orders.empty() || b.received != b.total) return false;
    const std::uint64_t expected = b.total_packets != 0 ? b.total_packets : b.orders.size();
    // orders is a set: n distinct orders whose largest is n-1 are exactly 0..n-1.
    return b.orders.size() == expected && static_cast<std::uint64_t>(*b.orders.rbegin()) + 1 == expected;
}

std::vector<std::uint8_t> put_together(ReassemblyBuffer& b) {
    std::sort(b.chunks.begin(), b.chunks.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::uint8_t> out;
    out.reserve(b.received);  // what arrived, never what the sender claimed
    for (auto& [order, bytes] : b.chunks) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        std::vector<std::uint8_t>().swap(bytes);
    }
    b.chunks.clear();
    return out;
}

std::size_t ReassemblyTables::open_by(const Map& map, std::uint32_t sender) const {
    return static_cast<std::size_t>(
        std::count_if(map.begin(), map.end(), [&](const auto& e) { return e.second.sender == sender; }));
}

void ReassemblyTables::evict_expired(Map& map, std::chrono::steady_clock::time_point now) {
    for (auto it = map.begin(); it != map.end();) {
        if (now - it->second.start >= limits_.max_age) {
            held_ -= it->second.received;
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

void ReassemblyTables::evict_expired(std::chrono::steady_clock::time_point now) {
    for (auto& map : maps_) evict_expired(map, now);
}

std::optional<CompletedTransfer> ReassemblyTables::offer(TransferType type, yrp_wire::YrpDataPacket packet,
                                                         std::uint32_t sender,
                                                         std::chrono::steady_clock::time_point now) {
    Map& map = maps_[static_cast<int>(type)];
    evict_expired(map, now);
    if (packet.total > limits_.max_transfer_bytes) return std::nullopt;

    auto key = yrp_wire::hash_to_hex(packet.hash);
    auto it = map.find(key);
    if (it == map.end()) {
        if (map.size() >= limits_.max_open_per_type || open_by(map, sender) >= limits_.max_open_per_sender)
            return std::nullopt;
        ReassemblyBuffer fresh;
        fresh.total = packet.total;
        fresh.total_packets = packet.total_packets;
        fresh.start = now;
        fresh.sender = sender;
        it = map.emplace(std::move(key), std::move(fresh)).first;
    }
    ReassemblyBuffer& buffer = it->second;
    const std::uint64_t before = buffer.received;
    if (held_ - before + packet.data.size() > limits_.max_held_bytes) {
        if (buffer.orders.empty()) map.erase(it);
        return std::nullopt;
    }
    const auto result =
        add_chunk(buffer, packet.total, packet.total_packets, packet.order, std::move(packet.data), now, limits_);
    held_ = held_ - before + buffer.received;
    if (result == ChunkResult::Refused && buffer.orders.empty()) {
        map.erase(it);
        return std::nullopt;
    }
    if (!is_complete(buffer)) return std::nullopt;

    CompletedTransfer done{type, packet.hash, put_together(buffer)};
    held_ -= buffer.received;
    map.erase(it);
    return done;
}

}  // namespace nv::yrp
