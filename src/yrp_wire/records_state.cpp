#include "yrp_wire/records_state.h"

#include "core/msgpack_reader.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::FieldSpec;
using mp::Head;
using mp::Reader;

namespace {

constexpr FieldSpec kControlFields[] = {
    {"UpfaderA", false}, {"UpfaderB", false},   {"UpfaderC", false},     {"UpfaderD", false}, {"UpfaderE", false},
    {"UpfaderF", false}, {"Crossfader", true}, {"SeratoActive", false}, {"AppState", false},
};
constexpr mp::RecordSpec kControl{"YrpControlPacket", kControlFields};

constexpr FieldSpec kTimeFields[] = {
    {"Position"}, {"Position2"}, {"Pitch"}, {"NormalizedPosition"}, {"BPM"},  {"Length"},
    {"EQLow"},    {"EQMid"},     {"EQHigh"}, {"Deck"},               {"Beat"}, {"Ord", false},
};
constexpr mp::RecordSpec kTime{"YrpTimePacket", kTimeFields};

constexpr FieldSpec kMetadataFields[] = {{"Deck"}, {"Title"}, {"Artist"}, {"Album"}, {"FilePath"}};
constexpr mp::RecordSpec kMetadata{"YrpMetadataPacket", kMetadataFields};

}  // namespace

std::expected<YrpControlPacket, DecodeError> YrpControlPacket::deserialize(std::span<const std::uint8_t> bytes) {
    return mp::decode<YrpControlPacket>(bytes, [](Reader& r, const Head& head) -> std::expected<YrpControlPacket, DecodeError> {
        YrpControlPacket p;
        double* faders[] = {&p.upfader_a, &p.upfader_b, &p.upfader_c, &p.upfader_d,
                            &p.upfader_e, &p.upfader_f, &p.crossfader};
        auto e = mp::read_record(r, head, kControl, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i < 7) return mp::store(*faders[i], mp::read_f64(rr, h));
            if (i == 7) return mp::store(p.serato_active, mp::read_u8(rr, h));
            return mp::store(p.app_state, mp::read_text(rr, h));
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

std::expected<YrpTimePacket, DecodeError> YrpTimePacket::deserialize(std::span<const std::uint8_t> bytes) {
    return mp::decode<YrpTimePacket>(bytes, [](Reader& r, const Head& head) -> std::expected<YrpTimePacket, DecodeError> {
        YrpTimePacket p;
        double* doubles[] = {&p.position, &p.position2, &p.pitch, &p.normalized_position, &p.bpm, &p.length};
        float* floats[] = {&p.eq_low, &p.eq_mid, &p.eq_high};
        auto e = mp::read_record(r, head, kTime, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i < 6) return mp::store(*doubles[i], mp::read_f64(rr, h));
            if (i < 9) return mp::store(*floats[i - 6], mp::read_f32(rr, h));
            if (i == 9) return mp::store(p.deck, mp::read_u8(rr, h));
            if (i == 10) return mp::store(p.beat, mp::read_u8(rr, h));
            if (h.kind == mp::Kind::Nil) {
                p.ord.reset();
                return std::expected<void, DecodeError>{};
            }
            return mp::store(p.ord, mp::read_u8(rr, h));
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

std::expected<YrpMetadataPacket, DecodeError> YrpMetadataPacket::deserialize(std::span<const std::uint8_t> bytes) {
    return mp::decode<YrpMetadataPacket>(
        bytes, [](Reader& r, const Head& head) -> std::expected<YrpMetadataPacket, DecodeError> {
            YrpMetadataPacket p;
            std::string* texts[] = {&p.title, &p.artist, &p.album, &p.file_path};
            auto e = mp::read_record(r, head, kMetadata, [&](std::size_t i, Reader& rr, const Head& h) {
                if (i == 0) return mp::store(p.deck, mp::read_u8(rr, h));
                return mp::store(*texts[i - 1], mp::read_text(rr, h));
            });
            if (!e) return std::unexpected(e.error());
            return p;
        });
}

}  // namespace nv::yrp_wire
