#include "waveform/style.h"

#include <algorithm>
#include <cmath>

namespace nv::waveform {
namespace {

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}
Rgb grey(float l) { return {l, l, l}; }
Rgb clamp(const Rgb& c, float hi) {
    return {std::clamp(c[0], 0.0f, hi), std::clamp(c[1], 0.0f, hi), std::clamp(c[2], 0.0f, hi)};
}

}  // namespace

Rgba8 to_rgba8(float r, float g, float b, float a) {
    auto byte = [](float v) {
        if (!(v > 0.0f)) return std::uint8_t{0};
        if (v >= 1.0f) return std::uint8_t{255};
        return static_cast<std::uint8_t>(std::lround(v * 255.0f));
    };
    return {byte(r), byte(g), byte(b), byte(a)};
}

float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

Rgb rgb_to_hsv(const Rgb& c) {
    const float hi = std::max({c[0], c[1], c[2]});
    const float lo = std::min({c[0], c[1], c[2]});
    const float delta = hi - lo;
    if (!(delta > 0.00001f)) return {0.0f, 0.0f, hi};
    float h = 0.0f;
    if (hi == c[0]) {
        h = (c[1] - c[2]) / delta;
        if (h < 0.0f) h += 6.0f;
    } else if (hi == c[1]) {
        h = 2.0f + (c[2] - c[0]) / delta;
    } else {
        h = 4.0f + (c[0] - c[1]) / delta;
    }
    return {h / 6.0f, delta / hi, hi};
}

Rgb hsv_to_rgb(const Rgb& hsv) {
    const float chroma = hsv[2] * hsv[1];
    const float h6 = 6.0f * hsv[0];
    const float x = chroma * (1.0f - std::fabs(h6 - 2.0f * std::floor(h6 / 2.0f) - 1.0f));
    const float m = hsv[2] - chroma;
    Rgb c;
    if (h6 < 1.0f)
        c = {chroma, x, 0.0f};
    else if (h6 < 2.0f)
        c = {x, chroma, 0.0f};
    else if (h6 < 3.0f)
        c = {0.0f, chroma, x};
    else if (h6 < 4.0f)
        c = {0.0f, x, chroma};
    else if (h6 < 5.0f)
        c = {x, 0.0f, chroma};
    else
        c = {chroma, 0.0f, x};
    return {c[0] + m, c[1] + m, c[2] + m};
}

Rgb apply_style(int index, const Hsv& hsv, const Rgb& c) {
    switch (index) {
        case 1:
            return {1.0f - c[0], 1.0f - c[1], 1.0f - c[2]};
        case 2:
            return mix(grey(luma(c)), {0.9f * c[0], 0.9f * c[1], 0.9f * c[2]}, 0.35f);
        case 3: {
            const float l = luma(c);
            const float g = std::pow(std::max(l, 0.0f), 0.35f);
            const float t = 0.9f * smoothstep(0.0f, 1.0f, l) + 0.1f * g;
            Rgb out = mix({0.02f, 0.06f, 0.01f}, {0.35f, 1.0f, 0.18f}, t);
            for (auto& v : out) v *= 1.0f + 0.6f * g;
            return clamp(out, 1.2f);
        }
        case 4: {
            const Rgb blue{0.06f, 0.29f, 0.84f}, amber{0.95f, 0.56f, 0.07f}, white{1.0f, 1.0f, 1.0f};
            const float l = luma(c);
            Rgb out = l < 0.5f ? mix(blue, amber, smoothstep(0.0f, 1.0f, 2.0f * l))
                               : mix(amber, white, smoothstep(0.0f, 1.0f, 2.0f * (l - 0.5f)));
            const float lift = smoothstep(0.4f, 0.9f, l);
            out[0] += 0.03f * lift;
            out[1] += 0.02f * lift;
            return clamp(out, 1.0f);
        }
        case 5: {
            Rgb h = rgb_to_hsv(c);
            h[0] = h[0] + hsv.h;
            h[0] -= std::floor(h[0]);
            h[1] *= hsv.s;
            h[2] *= hsv.v;
            return hsv_to_rgb(h);
        }
        default:
            return c;
    }
}

Rgb static_grey(const Rgb& c, float x, float boundary) {
    const float played = 1.0f - smoothstep(boundary - 0.002f, boundary + 0.002f, x);
    return mix(c, grey(luma(c)), played);
}

}  // namespace nv::waveform
