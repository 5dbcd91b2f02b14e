#include "yrp_wire/records_payloads.h"

#include "core/msgpack_reader.h"
#include "core/msgpack_writer.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::Head;
using mp::Reader;

namespace {

constexpr mp::FieldSpec kWaveformFields[] = {{"Hash"}, {"Data"}, {"Replace", false}};
constexpr mp::RecordSpec kWaveform{"WaveformData", kWaveformFields};
constexpr mp::FixedBytesRule kHashRule{"a byte array of length 32", true, false};

}  // namespace

std::expected<std::vector<std::uint8_t>, DecodeError> WaveformData::serialize(const WaveformData& wf) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(3);
        w.str("Hash");
        w.bin(wf.hash);
        w.str("Data");
        w.bin(wf.data);
        w.str("Replace");
        w.boolean(wf.replace);
    });
}

std::expected<WaveformData, DecodeError> WaveformData::deserialize(std::span<const std::uint8_t> bytes) {
    return mp::decode<WaveformData>(bytes, [](Reader& r, const Head& head) -> std::expected<WaveformData, DecodeError> {
        WaveformData wf;
        auto e = mp::read_record(r, head, kWaveform, [&](std::size_t i, Reader& rr, const Head& h) {
            if (i == 0) return mp::read_fixed_bytes(rr, h, wf.hash, kHashRule);
            if (i == 1) return mp::store(wf.data, mp::read_bytes(rr, h));
            return mp::store(wf.replace, mp::read_bool(rr, h));
        });
        if (!e) return std::unexpected(e.error());
        return wf;
    });
}

std::expected<std::vector<std::uint8_t>, DecodeError> serialize_leader_payload(std::uint8_t live_deck, double position,
                                                                                std::string_view project) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(3);
        w.str("LiveDeck");
        w.uint(live_deck);
        w.str("Position");
        w.f64(position);
        w.str("Project");
        w.str(project);
    });
}

std::expected<std::vector<std::uint8_t>, DecodeError> encode_mode_payload(std::uint8_t mode) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(1);
        w.str("mode");
        w.uint(mode);
    });
}

std::expected<std::vector<std::uint8_t>, DecodeError> serialize_decks_message(
    std::span<const AmbrelDeckWaveform> decks) {
    return mp::encode([&](mp::Writer& w) {
        if (decks.size() > 0xffffffffu) throw std::length_error("too many decks for MessagePack");
        w.map_header(1);
        w.str("decks");
        w.array_header(static_cast<std::uint32_t>(decks.size()));
        for (const auto& d : decks) {
            w.map_header(5);
            w.str("deck");
            w.uint(d.deck);
            w.str("md5");
            w.str(d.md5);
            w.str("rev");
            w.str(d.rev);
            w.str("size");
            w.uint(d.size);
            w.str("px_per_s");
            w.f64(d.px_per_s);
        }
    });
}

}  // namespace nv::yrp_wire
