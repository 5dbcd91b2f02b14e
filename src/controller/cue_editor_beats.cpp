#include "controller/cue_editor_beats.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nv::controller {
namespace {

constexpr std::uint32_t kEndless = std::numeric_limits<std::uint32_t>::max();

// The stretch of the grid that marker `j` starts, with `before` beats counted before it.
struct Segment {
    float spb = 0.0f;  // seconds per beat; 0: the segment holds no beats
    bool endless = false;
    float end = 0.0f;         // when not endless
    std::uint32_t after = 0;  // the count at its end
};

Segment segment(const BeatMarkers& m, std::size_t j, std::uint32_t before) {
    const auto& here = m[j];
    Segment s;
    s.after = before;
    if (j + 1 < m.size()) {
        const auto& next = m[j + 1];
        if (next.position > here.position) {
            const std::uint32_t n = here.beats_to_next == 0 ? 1u : here.beats_to_next;
            s.spb = (next.position - here.position) / static_cast<float>(n);
            s.endless = here.beats_to_next == kEndless;
            s.end = static_cast<float>(n) * s.spb + here.position;
            s.after = before > kEndless - n ? kEndless : before + n;
        } else {
            s.end = here.position;
        }
    } else if (here.bpm > 0.0f) {
        s.spb = 60.0f / here.bpm;
        s.endless = true;
    } else {
        s.end = here.position;
    }
    return s;
}

// The marker whose segment holds `x` (past the first marker), with the beats before it.
struct Found {
    std::size_t marker = 0;
    std::uint32_t before = 0;
    Segment seg;
};

Found find(const BeatMarkers& m, float x) {
    Found f;
    for (std::size_t j = 0;; ++j) {
        f.marker = j;
        f.seg = segment(m, j, f.before);
        if (j + 1 == m.size() || f.seg.endless || f.seg.end > x) return f;
        f.before = f.seg.after;
    }
}

// Before the first marker the product stays 32-bit.
float beats_before_first(const yrp_wire::BeatgridMarker& m0, float x) {
    return m0.bpm > 0.0f ? (x - m0.position) * m0.bpm / 60.0f : 0.0f;
}

}  // namespace

double beat_at_time(const BeatMarkers& markers, double seconds) {
    if (markers.empty()) return 0.0;
    const float x = static_cast<float>(seconds);
    if (!(x > markers.front().position)) return beats_before_first(markers.front(), x);
    const Found f = find(markers, x);
    if (!(f.seg.spb > 0.0f)) return f.before;
    return static_cast<double>(f.before) +
           static_cast<double>((x - markers[f.marker].position) / f.seg.spb);
}

float snap_to_beat(const BeatMarkers& markers, float seconds) {
    if (markers.empty()) return seconds;
    const auto& m0 = markers.front();
    double k = 0.0;
    if (!(seconds > m0.position)) {
        k = std::round(beats_before_first(m0, seconds));
    } else {
        const Found f = find(markers, seconds);
        k = f.seg.spb > 0.0f ? std::round(static_cast<double>(f.before) +
                                          static_cast<double>((seconds - markers[f.marker].position) / f.seg.spb))
                             : static_cast<double>(f.before);
    }
    if (!(k > 0.0)) {
        const double t = m0.bpm > 0.0f ? double(m0.position) + k * 60.0 / double(m0.bpm) : double(m0.position);
        return static_cast<float>(t);
    }
    std::uint32_t before = 0;
    for (std::size_t j = 0;; ++j) {
        const Segment s = segment(markers, j, before);
        const bool holds = s.endless || static_cast<double>(s.after) > k;
        if (holds || j + 1 == markers.size())
            return static_cast<float>(double(markers[j].position) + (k - double(before)) * double(s.spb));
        before = s.after;
    }
}

}  // namespace nv::controller
