#include "waveform/overlay.h"

#include <cmath>

namespace nv::waveform {

std::vector<OverlayLine> overlay_lines(const FrameParams& p, std::uint32_t width) {
    const float k = p.overlay_x;
    const float px = half_width(width);
    std::vector<OverlayLine> all{{-1.0f, 0.0f, 1.0f, 0.0f, kCentreLineColour},
                                 {k, -1.0f, k, 1.0f, kPlayheadColour},
                                 {k + px, -1.0f, k + px, 1.0f, kPlayheadColour}};
    all.resize(std::min<std::size_t>(p.overlay_lines, all.size()));
    return all;
}

std::array<TickVertex, 18> loop_vertices(const FrameParams& p) {
    const float xs = p.loop_start_x;
    const float xe = p.loop_end_x;
    const Rgba8 band = kLoopBandColour;
    const Rgba8 edge = kLoopEdgeColour;
    std::array<TickVertex, 18> v{{
        {xs, -1, 0, band},
        {xe, -1, 0, band},
        {xe, 1, 0, band},
        {xs, -1, 0, band},
        {xe, 1, 0, band},
        {xs, 1, 0, band},
        {xs, -1, -1, edge},
        {xs, -1, 1, edge},
        {xs, 1, 1, edge},
        {xs, -1, -1, edge},
        {xs, 1, 1, edge},
        {xs, 1, -1, edge},
        {xe, -1, -1, edge},
        {xe, -1, 1, edge},
        {xe, 1, 1, edge},
        {xe, -1, -1, edge},
        {xe, 1, 1, edge},
        {xe, 1, -1, edge},
    }};
    return v;
}

float tick_view_x(float track_x, float side, float offset, float zoom, float hw) {
    float x = (track_x - offset) * zoom;
    if (hw > 0.0f) x = std::nearbyint((x + 1.0f) / hw) * hw - 1.0f;
    return x + side * hw;
}

}  // namespace nv::waveform
