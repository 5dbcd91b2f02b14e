#include "yrp_wire/records_viewer_payloads.h"

#include "core/log.h"
#include "core/msgpack_writer.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;

namespace {

void timecode_fields(mp::Writer& w, std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint8_t frame) {
    w.str("hour");
    w.uint(hour);
    w.str("minute");
    w.uint(minute);
    w.str("second");
    w.uint(second);
    w.str("frame");
    w.uint(frame);
}

// The fields a browser's and the relay's "deck" share, in order, up to the timecode.
template <typename Deck>
void deck_head(mp::Writer& w, const Deck& m) {
    w.str("deck");
    w.uint(m.deck);
    w.str("title");
    w.str(m.title);
    w.str("elapsed");
    w.f64(m.elapsed);
    w.str("remaining");
    w.f64(m.remaining);
    timecode_fields(w, m.hour, m.minute, m.second, m.frame);
}

void optional_f64(mp::Writer& w, const std::optional<double>& v) {
    if (v)
        w.f64(*v);
    else
        w.nil();
}

}  // namespace

Payload serialize_timecode_message(const TimecodeMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(4);
        timecode_fields(w, m.hour, m.minute, m.second, m.frame);
    });
}

Payload serialize_cue_message(const CueMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(3);
        w.str("name");
        w.str(m.name);
        w.str("time");
        w.uint(m.time);
        w.str("beat");
        w.boolean(m.beat);
    });
}

Payload serialize_deck_message(const DeckMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(9);
        deck_head(w, m);
        w.str("artist");
        w.str(m.artist);
    });
}

Payload serialize_track_message(const TrackMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(4);
        w.str("title");
        w.str(m.title);
        w.str("artist");
        w.str(m.artist);
        w.str("elapsed");
        optional_f64(w, m.elapsed);
        w.str("remaining");
        optional_f64(w, m.remaining);
    });
}

Payload serialize_relay_timecode_message(const RelayTimecodeMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(6);
        timecode_fields(w, m.hour, m.minute, m.second, m.frame);
        w.str("ts23");
        w.uint(m.ts23);
        w.str("fps");
        w.f32(m.fps);
    });
}

Payload serialize_relay_deck_message(const RelayDeckMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(11);
        deck_head(w, m);
        w.str("ts23");
        w.uint(m.ts23);
        w.str("fps");
        w.f32(m.fps);
        w.str("artist");
        w.str(m.artist);
    });
}

Payload serialize_onair_message(const OnairMessage& m) {
    return mp::encode([&](mp::Writer& w) {
        if (m.levels.size() > 0xffffffffu) throw std::length_error("too many levels for MessagePack");
        w.map_header(3);
        w.str("session");
        w.uint(m.session);
        w.str("seq");
        w.uint(m.seq);
        w.str("levels");
        w.array_header(static_cast<std::uint32_t>(m.levels.size()));
        for (std::uint8_t level : m.levels) w.uint(level);
    });
}

YrpDataPacket viewer_packet(std::string type, std::vector<std::uint8_t> payload) {
    YrpDataPacket p;
    p.type = std::move(type);
    p.total = 1;
    p.order = 0;
    p.total_packets = 1;
    p.data = std::move(payload);
    return p;
}

std::optional<YrpDataPacket> encode_ws_message(std::uint8_t mode) {
    auto payload = encode_mode_payload(mode);
    if (!payload) {
        log::error(log::kNetworking, "Failed to encode ws mode plaintext: {}", payload.error().message);
        return std::nullopt;
    }
    return viewer_packet("mode", std::move(*payload));
}

}  // namespace nv::yrp_wire
