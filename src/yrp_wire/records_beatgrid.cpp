#include "yrp_wire/records_beatgrid.h"

#include "core/msgpack_reader.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::Head;
using mp::Reader;

namespace {

constexpr mp::FieldSpec kMarkerFields[] = {{"Bpm"}, {"Position"}, {"Terminal"}, {"BeatsToNext"}};
constexpr mp::RecordSpec kMarker{"BeatgridMarker", kMarkerFields};
constexpr mp::FieldSpec kPayloadFields[] = {{"Hash"}, {"Total"}, {"Markers"}};
constexpr mp::RecordSpec kPayload{"BeatgridPayload", kPayloadFields};
constexpr mp::FixedBytesRule kHashRule{"a byte array of length 32", true, false};

std::expected<BeatgridMarker, DecodeError> read_marker(Reader& r, const Head& head) {
    BeatgridMarker m;
    auto e = mp::read_record(r, head, kMarker, [&](std::size_t i, Reader& rr, const Head& h) {
        switch (i) {
            case 0: return mp::store(m.bpm, mp::read_f32(rr, h));
            case 1: return mp::store(m.position, mp::read_f32(rr, h));
            case 2: return mp::store(m.terminal, mp::read_bool(rr, h));
            default: return mp::store(m.beats_to_next, mp::read_u32(rr, h));
        }
    });
    if (!e) return std::unexpected(e.error());
    return m;
}

}  // namespace

std::expected<BeatgridPayload, DecodeError> decode_beatgrid_payload(std::span<const std::uint8_t> bytes) {
    return mp::decode<BeatgridPayload>(bytes, [](Reader& r, const Head& head) -> std::expected<BeatgridPayload, DecodeError> {
        BeatgridPayload p;
        auto e = mp::read_record(r, head, kPayload, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i == 0) return mp::read_fixed_bytes(rr, h, p.hash, kHashRule);
            if (i == 1) return mp::store(p.total, mp::read_u32(rr, h));
            return mp::store(p.markers, mp::read_list<BeatgridMarker>(rr, h, read_marker));
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

}  // namespace nv::yrp_wire
