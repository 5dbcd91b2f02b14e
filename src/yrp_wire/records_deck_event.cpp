#include "yrp_wire/records_deck_event.h"

#include "core/msgpack_reader.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::Head;
using mp::Reader;

namespace {

constexpr mp::FieldSpec kFields[] = {{"Event"}, {"Deck"}, {"Values", false}};

// nil (empty), an array of numbers, or a bin (one value per byte).
std::expected<std::vector<double>, DecodeError> read_values(Reader& r, const Head& h) {
    if (h.kind == mp::Kind::Nil) return std::vector<double>{};
    return mp::read_list<double>(r, h, [](Reader& rr, const Head& e) { return mp::read_f64(rr, e); });
}

template <typename Packet>
std::expected<Packet, DecodeError> decode_event(std::span<const std::uint8_t> bytes, const mp::RecordSpec& spec) {
    return mp::decode<Packet>(bytes, [&](Reader& r, const Head& head) -> std::expected<Packet, DecodeError> {
        Packet p;
        auto e = mp::read_record(r, head, spec, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i == 0) return mp::store(p.event, mp::read_text(rr, h));
            if (i == 1) return mp::store(p.deck, mp::read_u8(rr, h));
            return mp::store(p.values, read_values(rr, h));
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

}  // namespace

std::expected<YrpDeckEventPacket, DecodeError> YrpDeckEventPacket::deserialize(std::span<const std::uint8_t> bytes) {
    static constexpr mp::RecordSpec spec{"YrpDeckEventPacket", kFields};
    return decode_event<YrpDeckEventPacket>(bytes, spec);
}

std::expected<DeckEventPacket, DecodeError> DeckEventPacket::deserialize(std::span<const std::uint8_t> bytes) {
    static constexpr mp::RecordSpec spec{"DeckEventPacket", kFields};
    return decode_event<DeckEventPacket>(bytes, spec);
}

}  // namespace nv::yrp_wire
