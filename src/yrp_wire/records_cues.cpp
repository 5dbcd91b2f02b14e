#include "yrp_wire/records_cues.h"

#include <algorithm>

#include "core/msgpack_reader.h"
#include "core/msgpack_writer.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::Head;
using mp::Reader;

namespace {

constexpr mp::FieldSpec kCueFields[] = {{"Time"}, {"Name"}, {"Hotcue"}, {"Slot", false}};
constexpr mp::RecordSpec kCue{"Cue", kCueFields};
constexpr mp::FieldSpec kPacketFields[] = {{"Deck"}, {"Hash", false}, {"Cues"}};
constexpr mp::RecordSpec kPacket{"CuesPacket", kPacketFields};
constexpr mp::FieldSpec kYrpCueFields[] = {{"Time"}, {"Name", false}, {"Hotcue", false}};
constexpr mp::RecordSpec kYrpCue{"YrpCue", kYrpCueFields};
constexpr mp::FieldSpec kPayloadFields[] = {{"Hash"}, {"Cues"}};
constexpr mp::RecordSpec kPayload{"YrpCuesPayload", kPayloadFields};
constexpr mp::FixedBytesRule kHashRule{"a byte array of length 32", true, false};

std::expected<Cue, DecodeError> read_cue(Reader& r, const Head& head) {
    Cue c;
    auto e = mp::read_record(r, head, kCue, [&](std::size_t i, Reader& rr, const Head& h) {
        switch (i) {
            case 0: return mp::store(c.time, mp::read_f64(rr, h));
            case 1: return mp::store(c.name, mp::read_text(rr, h));
            case 2: return mp::store(c.hotcue, mp::read_bool(rr, h));
            default: return mp::store(c.slot, mp::read_u8(rr, h));
        }
    });
    if (!e) return std::unexpected(e.error());
    return c;
}

std::expected<YrpCue, DecodeError> read_yrp_cue(Reader& r, const Head& head) {
    YrpCue c;
    auto e = mp::read_record(r, head, kYrpCue, [&](std::size_t i, Reader& rr, const Head& h) {
        switch (i) {
            case 0: return mp::store(c.time, mp::read_f32(rr, h));
            case 1: return mp::store(c.name, mp::read_text(rr, h));
            default: return mp::store(c.hotcue, mp::read_bool(rr, h));
        }
    });
    if (!e) return std::unexpected(e.error());
    return c;
}

}  // namespace

std::expected<YrpCuesPayload, DecodeError> decode_cues_payload(std::span<const std::uint8_t> bytes) {
    return mp::decode<YrpCuesPayload>(bytes, [](Reader& r, const Head& head) -> std::expected<YrpCuesPayload, DecodeError> {
        YrpCuesPayload p;
        auto e = mp::read_record(r, head, kPayload, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i == 0) return mp::read_fixed_bytes(rr, h, p.hash, kHashRule);
            return mp::store(p.cues, mp::read_list<YrpCue>(rr, h, read_yrp_cue));
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

std::expected<CuesPacket, DecodeError> decode_cues_packet(std::span<const std::uint8_t> bytes) {
    return mp::decode<CuesPacket>(bytes, [](Reader& r, const Head& head) -> std::expected<CuesPacket, DecodeError> {
        CuesPacket p;
        auto e = mp::read_record(r, head, kPacket, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i == 0) return mp::store(p.deck, mp::read_u8(rr, h));
            if (i == 1) {
                // A nil hash reads as empty text: the packet's hash is never used, so it is no reason to drop the cues.
                if (h.kind == mp::Kind::Nil) {
                    p.hash.clear();
                    return std::expected<void, DecodeError>{};
                }
                return mp::store(p.hash, mp::read_text(rr, h));
            }
            return mp::store(p.cues, mp::read_list<Cue>(rr, h, read_cue));
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

std::optional<YrpCuesPayload> cues_payload_from_packet(const CuesPacket& packet, std::string_view track_key) {
    YrpCuesPayload out;
    if (track_key.size() != out.hash.size()) return std::nullopt;
    std::copy(track_key.begin(), track_key.end(), out.hash.begin());
    out.cues.reserve(packet.cues.size());
    for (const Cue& c : packet.cues) out.cues.push_back(YrpCue{mp::narrow_to_f32(c.time), c.name, c.hotcue});
    return out;
}

std::expected<std::vector<std::uint8_t>, DecodeError> encode_cues_payload(const YrpCuesPayload& payload) {
    return mp::encode([&](mp::Writer& w) {
        if (payload.cues.size() > 0xffffffffu) throw std::length_error("too many cues for MessagePack");
        w.map_header(2);
        w.str("Hash");
        w.bin(payload.hash);
        w.str("Cues");
        w.array_header(static_cast<std::uint32_t>(payload.cues.size()));
        for (const YrpCue& c : payload.cues) {
            w.map_header(3);
            w.str("Time");
            w.f32(c.time);
            w.str("Name");
            w.str(c.name);
            w.str("Hotcue");
            w.boolean(c.hotcue);
        }
    });
}

}  // namespace nv::yrp_wire
