#pragma once
// Builders of the datagrams and payloads YRP senders produce, for the listener tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/msgpack_writer.h"
#include "yrp_wire/records_common.h"
#include "yrp_wire/records_data_packet.h"

namespace nv::yrp::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline yrp_wire::Hash32 hash_of(std::string_view key) {
    yrp_wire::Hash32 h{};
    for (std::size_t i = 0; i < h.size() && i < key.size(); ++i) h[i] = static_cast<std::uint8_t>(key[i]);
    return h;
}

inline Bytes with_kind(std::uint8_t kind, const Bytes& body) {
    Bytes out{kind};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes time_record(std::uint8_t deck, std::optional<std::uint8_t> ord, double position = 1.0) {
    core::msgpack::Writer w;
    w.map_header(ord ? 12 : 11);
    const char* f64_keys[] = {"Position", "Position2", "Pitch", "NormalizedPosition", "BPM", "Length"};
    for (const char* k : f64_keys) {
        w.str(k);
        w.f64(std::string_view(k) == "Position" ? position : 1.0);
    }
    for (const char* k : {"EQLow", "EQMid", "EQHigh"}) {
        w.str(k);
        w.f32(0.5F);
    }
    w.str("Deck");
    w.uint(deck);
    w.str("Beat");
    w.uint(1);
    if (ord) {
        w.str("Ord");
        w.uint(*ord);
    }
    return w.take();
}

// A kind 2 datagram: one player's track. Out of line: inlined into a table, g++ 12 warns of a
// bound the copy never crosses.
[[gnu::noinline]] inline Bytes metadata_datagram(std::uint8_t player, const std::string& title,
                                                 const std::string& artist = "A", const std::string& album = "",
                                                 const std::string& file_path = "") {
    core::msgpack::Writer w;
    w.map_header(5);
    w.str("Deck");
    w.uint(player);
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"Title", title}, {"Artist", artist},
                                     {"Album", album}, {"FilePath", file_path}}) {
        w.str(key);
        w.str(value);
    }
    return with_kind(2, w.take());
}

inline Bytes data_datagram(std::string type, const yrp_wire::Hash32& hash, std::uint64_t total, std::uint32_t order,
                           std::uint32_t total_packets, Bytes data) {
    yrp_wire::YrpDataPacket p{std::move(type), hash, total, order, total_packets, std::move(data)};
    return *yrp_wire::YrpDataPacket::serialize_datagram(p);
}

inline Bytes beatgrid_payload(const yrp_wire::Hash32& hash, std::uint32_t total, std::size_t markers) {
    core::msgpack::Writer w;
    w.map_header(3);
    w.str("Hash");
    w.bin(hash);
    w.str("Total");
    w.uint(total);
    w.str("Markers");
    w.array_header(static_cast<std::uint32_t>(markers));
    for (std::size_t i = 0; i < markers; ++i) {
        w.map_header(4);
        w.str("Bpm");
        w.f32(128.0F);
        w.str("Position");
        w.f32(static_cast<float>(i));
        w.str("Terminal");
        w.boolean(i + 1 == markers);
        w.str("BeatsToNext");
        w.uint(16);
    }
    return w.take();
}

// Chunks of `payload` as data packets of `size` bytes each.
inline std::vector<Bytes> chunk_datagrams(const std::string& type, const yrp_wire::Hash32& hash, const Bytes& payload,
                                          std::size_t size, bool with_count = true) {
    std::vector<Bytes> out;
    const std::uint32_t n = static_cast<std::uint32_t>((payload.size() + size - 1) / size);
    for (std::uint32_t i = 0; i < n; ++i) {
        Bytes part(payload.begin() + static_cast<std::ptrdiff_t>(i * size),
                   payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), (i + 1) * size)));
        out.push_back(data_datagram(type, hash, payload.size(), i, with_count ? n : 0, std::move(part)));
    }
    return out;
}

}  // namespace nv::yrp::test
