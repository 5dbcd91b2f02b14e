#pragma once
// Beat positions on a track's beatgrid for the cue editor: a time as beats, and a time moved to
// the nearest whole beat. The marker values are 32-bit floats and the arithmetic on them stays in
// 32 bits, as the beatgrid's own producer computes them; only the final sums are 64-bit.
#include <vector>

#include "yrp_wire/records_beatgrid.h"

namespace nv::controller {

using BeatMarkers = std::vector<yrp_wire::BeatgridMarker>;

// Beats at `seconds`; negative before the first marker, 0 without markers.
double beat_at_time(const BeatMarkers& markers, double seconds);

// `seconds` at the nearest whole beat (halves away from zero); unchanged without markers.
float snap_to_beat(const BeatMarkers& markers, float seconds);

}  // namespace nv::controller
