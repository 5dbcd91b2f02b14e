#include "waveform/ticks.h"

#include <cmath>

namespace nv::waveform {

std::vector<Beat> build_beats(std::span<const yrp_wire::BeatgridMarker> markers, double duration) {
    std::vector<Beat> beats;
    std::uint32_t running = 0;
    for (std::size_t m = 0; m < markers.size(); ++m) {
        const auto& mk = markers[m];
        if (m > 0 && beats.size() >= kMaxBeats) break;
        if (!std::isfinite(mk.position) || !std::isfinite(mk.bpm)) break;
        beats.push_back({mk.position, mk.terminal, running});
        double spacing = 0.0;
        double count = 0.0;
        if (m + 1 < markers.size()) {
            const float next = markers[m + 1].position;
            if (std::isfinite(next) && mk.position < next) {
                count = mk.beats_to_next == 0 ? 1.0 : static_cast<double>(mk.beats_to_next);
                spacing = (static_cast<double>(next) - mk.position) / count;
            }
        } else {
            if (!(mk.bpm > 0.0f)) break;
            spacing = 60.0 / static_cast<double>(mk.bpm);
            if (!(spacing > 0.0)) break;
            count = std::floor((duration - mk.position) / spacing);
            if (!(count >= 0.0)) count = 0.0;
        }
        if (spacing > 0.0 && count > 1.0 && mk.position + spacing <= duration) {
            for (double k = 1; k < count; ++k) {
                const double at = mk.position + k * spacing;
                if (at > duration) break;
                const double index = static_cast<double>(running) + k;
                beats.push_back({static_cast<float>(at), false,
                                 index >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(index)});
                if (beats.size() >= kMaxBeats) break;
            }
        }
        const double next_running = static_cast<double>(running) + count;
        running = next_running >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next_running);
        if (beats.size() >= kMaxBeats) break;
    }
    return beats;
}

void push_tick_quad(std::vector<TickVertex>& out, float x, float y0, float y1, Rgba8 c) {
    out.push_back({x, y0, -1.0f, c});
    out.push_back({x, y0, +1.0f, c});
    out.push_back({x, y1, +1.0f, c});
    out.push_back({x, y0, -1.0f, c});
    out.push_back({x, y1, +1.0f, c});
    out.push_back({x, y1, -1.0f, c});
}

TickSet build_ticks(std::span<const yrp_wire::BeatgridMarker> markers, const PeakFileHeader& header) {
    TickSet t;
    const double rate = header.rate();
    if (header.length < 2 || !(rate > 0.0) || markers.empty()) return t;
    const double n1 = static_cast<double>(header.length - 1);
    const auto beats = build_beats(markers, static_cast<double>(header.length) / rate);
    auto draw = [&](const Beat& b, Rgba8 c) {
        const auto x = static_cast<float>(b.position * rate / n1 * 2.0 - 1.0);
        push_tick_quad(t.vertices, x, kTickInner, 1.0f, c);
        push_tick_quad(t.vertices, x, -1.0f, -kTickInner, c);
    };
    for (const auto& b : beats) {
        if (b.terminal)
            draw(b, kTerminalColour);
        else if (b.index % 4 == 0)
            draw(b, kBarColour);
    }
    t.bar_vertex_count = static_cast<std::uint32_t>(t.vertices.size());
    for (const auto& b : beats)
        if (!b.terminal && b.index % 4 != 0) draw(b, kBeatColour);
    t.beat_vertex_count = static_cast<std::uint32_t>(t.vertices.size());
    for (std::size_t i = 1; i < beats.size(); ++i) {
        const float d = beats[i].position - beats[i - 1].position;
        if (d > 0.0f) t.min_beat_spacing = std::min(t.min_beat_spacing, static_cast<float>(d * rate));
    }
    return t;
}

TickDraw tick_thinning(float zoom, std::uint32_t width, std::uint32_t length, float min_beat_spacing) {
    const float n1 = length > 1 ? static_cast<float>(length - 1) : 1.0f;
    const float spacing = zoom * static_cast<float>(width) / n1 * min_beat_spacing;
    if (spacing >= 6.0f) return TickDraw::All;
    if (4.0f * spacing >= 6.0f) return TickDraw::Bars;
    return TickDraw::None;
}

}  // namespace nv::waveform
