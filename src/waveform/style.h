#pragma once
// The colour styles and the static-mode greying, on the CPU. The line shader
// (quick/shaders/waveform_lines.frag) computes the same, so cpu_raster is its oracle.
#include <algorithm>
#include <array>
#include <cstdint>

namespace nv::waveform {

using Rgb = std::array<float, 3>;

struct Hsv {
    float h = 0.0f;
    float s = 1.0f;
    float v = 1.0f;
    bool operator==(const Hsv&) const = default;
};

using Rgba8 = std::array<std::uint8_t, 4>;

// Each channel clamped to 0..1, times 255, rounded.
Rgba8 to_rgba8(float r, float g, float b, float a = 1.0f);
inline Rgb to_rgb(const Rgba8& c) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f}; }

// Inline: the glow takes it for every pixel of its downsample.
inline float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float luma(const Rgb& c);
Rgb rgb_to_hsv(const Rgb& c);
Rgb hsv_to_rgb(const Rgb& hsv);

// Styles 0 Regular, 1 Solarized, 2 Muted, 3 Gangrene, 4 Blue Steel, 5 HSV; any other index
// leaves the colour as it is.
Rgb apply_style(int index, const Hsv& hsv, const Rgb& c);

// Static mode: left of `boundary` (in clip x) the colour turns grey, feathered over about two pixels.
Rgb static_grey(const Rgb& c, float x, float boundary);

}  // namespace nv::waveform
