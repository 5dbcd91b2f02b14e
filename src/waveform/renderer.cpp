#include "waveform/renderer.h"

#include <algorithm>
#include <cmath>

namespace nv::waveform {

void WaveformRenderer::unload_track() {
    track.reset();
    ticks.reset();
    ++generation;
}

void WaveformRenderer::reset_zoom() {
    zoom = static_cast<float>(zoom_peak_count) / static_cast<float>(kZoomReferencePeaks) * 100.0f * zoom_scale;
}

FrameDecision WaveformRenderer::advance(std::uint32_t w, std::uint32_t h, bool force, std::int64_t now_ns) {
    bool resized = false;
    if (w != width || h != height) {
        width = w;
        height = h;
        bloom_valid = false;
        resized = true;
    }
    double dt = 1.0 / 60.0;
    if (last_frame_at) dt = std::clamp(static_cast<double>(now_ns - *last_frame_at) / 1e9, 0.0, 0.05);
    last_frame_at = now_ns;
    const double r = std::pow(0.75, dt * 60.0);
    const double before = shown_position;
    const double gap = target_position - shown_position;
    if (std::fabs(gap) > 1.0)
        shown_position = target_position;
    else if (std::fabs(gap) > 0.00001)
        shown_position += (1.0 - r) * gap;
    const bool moving = easing() || std::fabs(shown_position - before) > 0.00001;
    FrameDecision d;
    d.redraw = resized || force || moving || (glow && !bloom_valid) || !drawn;
    d.easing = easing();
    if (d.redraw) {
        drawn = true;
        if (glow) bloom_valid = true;
    }
    return d;
}

bool WaveformRenderer::easing() const { return std::fabs(shown_position - target_position) > 0.00001; }

FrameParams WaveformRenderer::frame_params() const {
    FrameParams p;
    if (!track || track->peaks().vertices.empty()) return p;
    p.waveform = true;
    p.playhead = track_x(shown_position, header);
    p.static_mode = static_mode;
    p.offset = static_mode ? 0.0f : p.playhead;
    p.zoom = static_mode ? 1.0f : zoom;
    p.played_boundary = std::clamp(p.playhead, -1.0f, 1.0f);
    p.shader_index = shader_index;
    p.hsv = hsv;
    p.overlay_x = static_mode ? p.played_boundary : 0.0f;
    p.overlay_lines = show_overlay ? (show_playhead ? 3u : 1u) : 0u;
    if (loop_active) {
        p.loop = true;
        p.loop_start_x = track_x(loop_start, header);
        p.loop_end_x = track_x(loop_end, header);
    }
    if (!static_mode && ticks) {
        switch (tick_thinning(zoom, width, static_cast<std::uint32_t>(header.length), ticks->min_beat_spacing)) {
            case TickDraw::All:
                p.tick_vertices = ticks->beat_vertex_count;
                break;
            case TickDraw::Bars:
                p.tick_vertices = std::min(ticks->beat_vertex_count, ticks->bar_vertex_count);
                break;
            case TickDraw::None:
                break;
        }
    }
    p.glow = glow;
    return p;
}

ViewWindow WaveformRenderer::view_window() const {
    const double rate = header.rate();
    if (!track || !(rate > 0.0) || header.length < 2) return {};
    const double d = static_cast<double>(header.length - 1) / rate;
    if (static_mode) return {static_cast<float>(d / 2.0), static_cast<float>(d)};
    if (!(zoom > 0.0f)) return {};
    return {static_cast<float>(shown_position), static_cast<float>(d / zoom)};
}

}  // namespace nv::waveform
