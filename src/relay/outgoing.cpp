#include "relay/outgoing.h"

#include <algorithm>
#include <variant>

#include "core/utf8.h"
#include "relay/framing.h"

namespace nv::relay {

using namespace std::chrono_literals;

namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

std::optional<Frame> state_frame(std::string_view kind, const yrp_wire::Payload& payload) {
    auto packet = encode_relay_message(kind, payload);
    if (!packet) return std::nullopt;
    return encode_relay_frame(kStatePrefix, *packet);
}

}  // namespace

Frame build_presence(std::uint8_t role, std::uint64_t start_ms, const SenderId& id) {
    Frame out{0x03, 0x02, static_cast<std::uint8_t>(role != 0 ? 1 : 0)};
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(start_ms >> (8 * i)));
    out.insert(out.end(), id.begin(), id.end());
    return out;
}

std::optional<Frame> build_update_frame(const msg::WebEvent& event, const std::function<std::uint32_t()>& ts23) {
    return std::visit(
        Overload{
            [&](const msg::web::Timecode& t) {
                yrp_wire::RelayTimecodeMessage m{t.hours, t.minutes, t.seconds, t.frames, ts23(), t.frame_rate};
                return state_frame("timecode", yrp_wire::serialize_relay_timecode_message(m));
            },
            [&](const msg::web::Cue& c) {
                return state_frame("cue", yrp_wire::serialize_cue_message({c.name, c.time, c.beat}));
            },
            [&](const msg::web::Deck& d) {
                yrp_wire::RelayDeckMessage m;
                m.deck = d.deck;
                m.title = std::string(core::utf8_first_chars(d.title, kDeckTitleChars));
                m.elapsed = d.elapsed;
                m.remaining = d.remaining;
                m.hour = d.hours;
                m.minute = d.minutes;
                m.second = d.seconds;
                m.frame = d.frames;
                m.ts23 = ts23();
                m.fps = d.fps;
                m.artist = std::string(core::utf8_first_chars(d.artist, kDeckArtistChars));
                return state_frame("deck", yrp_wire::serialize_relay_deck_message(m));
            },
            [&](const msg::web::Track& t) {
                return state_frame("track",
                                   yrp_wire::serialize_track_message({t.title, t.artist, t.elapsed, t.remaining}));
            },
            [&](const msg::web::Mode& m) { return build_mode_frame(m.mode); },
            [&](const msg::web::Chat&) { return std::optional<Frame>(); },
        },
        event);
}

std::optional<Frame> build_onair_message(const OnAirState& state) {
    if (!state.levels) return std::nullopt;
    auto payload = yrp_wire::serialize_onair_message({state.session, state.seq, *state.levels});
    if (!payload) return std::nullopt;  // skipped without a log line
    return encode_relay_frame(kOnairPrefix, yrp_wire::viewer_packet("onair", std::move(*payload)));
}

void on_air_levels_changed(OnAirState& state, const std::optional<std::vector<std::uint8_t>>& levels) {
    if (!levels || levels == state.levels) return;
    if (state.levels) ++state.seq;
    state.levels = levels;
    state.dirty = true;
}

bool on_air_pace(OnAirState& state, std::chrono::steady_clock::time_point now) {
    if (!state.levels) return false;
    if (state.dirty) {
        if (state.last_sent && (now < *state.last_sent || now - *state.last_sent < 100ms)) return false;
        state.dirty = false;
        state.last_sent = now;
        state.repeats = {now + 250ms, now + 1s};
        return true;
    }
    auto due = std::find_if(state.repeats.begin(), state.repeats.end(), [&](auto at) { return at <= now; });
    if (due != state.repeats.end()) {
        state.repeats.erase(due);
        return true;
    }
    if (state.last_sent && now >= *state.last_sent && now - *state.last_sent >= 30s) {
        state.last_sent = now;
        return true;
    }
    return false;
}

}  // namespace nv::relay
