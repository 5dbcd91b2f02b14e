#include "yrp_wire/records_common.h"

#include <algorithm>

#include "core/hash.h"

namespace nv::yrp_wire {

std::optional<YrpDatagram> recognise_datagram(std::span<const std::uint8_t> datagram) {
    if (datagram.empty() || datagram[0] > 5) return std::nullopt;
    YrpDatagram out;
    out.kind = static_cast<YrpPacketKind>(datagram[0]);
    out.body = datagram.subspan(1);
    if (out.kind == YrpPacketKind::PlayerNumber) {
        if (out.body.empty()) return std::nullopt;
        out.player_number = out.body[0];
    }
    return out;
}

std::optional<std::string> hash_text_from_bytes(std::span<const std::uint8_t> hash) {
    if (hash.size() != 32) return std::nullopt;
    std::string out;
    out.reserve(32);
    for (std::uint8_t c : hash) {
        if (c >= '0' && c <= '9') {
            out += static_cast<char>(c);
        } else if (c >= 'a' && c <= 'f') {
            out += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'F') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string hash_to_hex(std::span<const std::uint8_t> hash) { return core::to_hex(hash); }

std::string track_key(std::string_view title) { return core::md5_hex(title); }

Hash32 hash_from_key(std::string_view key) {
    Hash32 out{};
    if (key.size() == out.size()) std::copy(key.begin(), key.end(), out.begin());
    return out;
}

}  // namespace nv::yrp_wire
