#pragma once
// One deck's renderer as a model: what is loaded, where the playhead is drawn and how the view is
// styled. The scene-graph item (waveform/quick) and cpu_raster draw the same picture from it; it
// holds no GPU object itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "waveform/geometry.h"
#include "waveform/style.h"
#include "waveform/ticks.h"
#include "yrp_wire/records_beatgrid.h"

namespace nv::waveform {

inline constexpr std::uint32_t kZoomReferencePeaks = 110'000;
inline constexpr float kMinZoom = 0.1f;

// Per-frame values both drawers use. offset and zoom map track x to view x:
// view x = (track x - offset) x zoom, from -1 at the left edge to +1 at the right.
struct FrameParams {
    bool waveform = false;  // anything to draw at all
    float playhead = 0.0f;  // J: the shown position in track x
    float offset = 0.0f;
    float zoom = 1.0f;
    float played_boundary = 0.0f;
    bool static_mode = false;
    std::int32_t shader_index = 0;
    Hsv hsv;
    float overlay_x = 0.0f;           // K: the playhead's x in the view
    std::uint32_t overlay_lines = 0;  // 0, 1 (centre line) or 3 (with the two playhead lines)
    bool loop = false;
    float loop_start_x = 0.0f;  // track x
    float loop_end_x = 0.0f;
    std::uint32_t tick_vertices = 0;  // prefix of the tick set to draw
    bool glow = false;
};

struct FrameDecision {
    bool redraw = false;
    bool easing = false;  // the shown position still moves towards the target
};

struct ViewWindow {
    float centre = 0.0f;  // seconds
    float span = 0.0f;    // seconds
    bool operator==(const ViewWindow&) const = default;
};

struct WaveformRenderer {
    explicit WaveformRenderer(float scale = 1.0f) : zoom(100.0f * scale), zoom_scale(scale) {}

    bool loop_active = false;
    double loop_start = 0.0;
    double loop_end = 0.0;
    std::vector<yrp_wire::BeatgridMarker> beat_markers;
    std::shared_ptr<const PeakTrack> track;  // none: no waveform loaded
    std::shared_ptr<const TickSet> ticks;    // none: no beat ticks
    PeakFileHeader header;
    std::optional<std::int64_t> last_frame_at;  // monotonic nanoseconds
    double target_position = 0.0;
    double shown_position = 0.0;
    float zoom;
    std::uint32_t zoom_peak_count = kZoomReferencePeaks;
    float zoom_scale;
    std::int32_t shader_index = 0;
    Hsv hsv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool waveform_changed = false;
    bool static_mode = false;
    bool show_playhead = true;
    bool show_overlay = true;  // the cue editor draws no centre line or playhead
    bool glow = false;
    bool bloom_valid = false;
    bool drawn = false;  // a frame exists for the current size
    // Bumped whenever the track or the ticks change, so a view rebuilds its vertex chunks.
    std::uint64_t generation = 0;

    void unload_track();
    void reset_zoom();

    // Resize, glide the shown position towards the target (dt capped at 50 ms) and decide whether
    // anything must be drawn again.
    FrameDecision advance(std::uint32_t w, std::uint32_t h, bool force, std::int64_t now_ns);
    bool easing() const;
    FrameParams frame_params() const;
    ViewWindow view_window() const;
};

}  // namespace nv::waveform
