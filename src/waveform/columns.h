#pragma once
// A scrolling view's waveform as at most one upright line per device-pixel column: the envelope's
// lowest to highest point over the column, in the colour of the column's largest peak. Where a
// level has one or more entries per column this is the picture its full line list gives, for a
// fraction of the fragments a software rasteriser has to fill.
#include <cstdint>
#include <vector>

#include "waveform/geometry.h"

namespace nv::waveform {

// Whether a view `width` device pixels wide at `zoom` shows at least one entry of the level per
// column (closer in, the level's own lines are few and are drawn as they are).
bool columns_apply(const PeakTrack& track, const PeakLevel& level, float zoom, std::uint32_t width);

// Two vertices (low, high) per column that the track reaches, in track x like the level's lines,
// so the same shaders scroll them. Each line spans at least one pixel row of a view `height`
// device pixels high, as the joining strokes of a flat stretch do.
void column_lines(const PeakLevel& level, float offset, float zoom, std::uint32_t width, std::uint32_t height,
                  std::vector<LineVertex>& out);

}  // namespace nv::waveform
