#include "web/ws_frames.h"

#include "core/log.h"
#include "yrp_wire/records_viewer_payloads.h"

namespace nv::web {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> envelope(yrp_wire::YrpDataPacket packet) {
    auto bytes = yrp_wire::YrpDataPacket::serialize(packet);
    if (!bytes) {
        log::error(log::kNetworking, "Failed to encode ws envelope: {}", bytes.error().message);
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<Bytes> wrap(const char* type, const char* kind, yrp_wire::Payload payload) {
    if (!payload) {
        log::error(log::kNetworking, "Failed to encode ws {} plaintext: {}", kind, payload.error().message);
        return std::nullopt;
    }
    return envelope(yrp_wire::viewer_packet(type, std::move(*payload)));
}

struct Framer {
    std::optional<Bytes> operator()(const msg::web::Timecode& e) const {
        return wrap("timecode", "timecode",
                    yrp_wire::serialize_timecode_message({e.hours, e.minutes, e.seconds, e.frames}));
    }
    std::optional<Bytes> operator()(const msg::web::Cue& e) const {
        return wrap("cue", "cue", yrp_wire::serialize_cue_message({e.name, e.time, e.beat}));
    }
    std::optional<Bytes> operator()(const msg::web::Chat& e) const {
        return envelope(yrp_wire::viewer_packet("chat", e.envelope));
    }
    std::optional<Bytes> operator()(const msg::web::Deck& e) const {
        return wrap("deck", "deck",
                    yrp_wire::serialize_deck_message(
                        {e.deck, e.title, e.elapsed, e.remaining, e.hours, e.minutes, e.seconds, e.frames, e.artist}));
    }
    std::optional<Bytes> operator()(const msg::web::Mode& e) const { return mode_frame(e.mode); }
    std::optional<Bytes> operator()(const msg::web::Track& e) const {
        return wrap("track", "track", yrp_wire::serialize_track_message({e.title, e.artist, e.elapsed, e.remaining}));
    }
};

}  // namespace

std::optional<Bytes> frame_for_event(const msg::WebEvent& event) { return std::visit(Framer{}, event); }

std::optional<Bytes> mode_frame(std::uint8_t mode) {
    auto packet = yrp_wire::encode_ws_message(mode);
    if (!packet) return std::nullopt;
    auto bytes = yrp_wire::YrpDataPacket::serialize(*packet);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace nv::web
