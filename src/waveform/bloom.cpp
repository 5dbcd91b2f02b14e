#include "waveform/bloom.h"

#include <algorithm>
#include <cmath>

#include "waveform/style.h"

namespace nv::waveform {

Rgbaf FloatImage::sample(float u, float v) const {
    if (px.empty()) return {};
    const float fx = u * static_cast<float>(width) - 0.5f;
    const float fy = v * static_cast<float>(height) - 0.5f;
    const float x0f = std::floor(fx);
    const float y0f = std::floor(fy);
    const float tx = fx - x0f;
    const float ty = fy - y0f;
    auto clampi = [](float f, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::clamp(f, 0.0f, static_cast<float>(n - 1)));
    };
    const auto x0 = clampi(x0f, width), x1 = clampi(x0f + 1.0f, width);
    const auto y0 = clampi(y0f, height), y1 = clampi(y0f + 1.0f, height);
    Rgbaf out{};
    for (int c = 0; c < 4; ++c) {
        const float top = at(x0, y0)[c] + tx * (at(x1, y0)[c] - at(x0, y0)[c]);
        const float bottom = at(x0, y1)[c] + tx * (at(x1, y1)[c] - at(x0, y1)[c]);
        out[c] = top + ty * (bottom - top);
    }
    return out;
}

std::uint32_t bloom_size(std::uint32_t size) { return std::max(1u, size / 4); }

FloatImage bloom_downsample(const FloatImage& scene) {
    FloatImage out(bloom_size(scene.width), bloom_size(scene.height));
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const Rgbaf s = scene.sample((x + 0.5f) / out.width, (y + 0.5f) / out.height);
            const float brightness = std::max({s[0], s[1], s[2]}) * s[3];
            const float k = smoothstep(0.05f, 0.15f, brightness);
            out.at(x, y) = {s[0] * k, s[1] * k, s[2] * k, k};
        }
    return out;
}

FloatImage bloom_blur(const FloatImage& in, bool horizontal) {
    FloatImage out(in.width, in.height);
    const float du = horizontal ? 1.0f / in.width : 0.0f;
    const float dv = horizontal ? 0.0f : 1.0f / in.height;
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) {
            const float u = (x + 0.5f) / in.width;
            const float v = (y + 0.5f) / in.height;
            Rgbaf sum{};
            for (int i = -6; i <= 6; ++i) {
                const Rgbaf s = in.sample(u + i * du, v + i * dv);
                const float w = kBlurWeights[static_cast<std::size_t>(std::abs(i))];
                for (int c = 0; c < 4; ++c) sum[c] += s[c] * w;
            }
            out.at(x, y) = sum;
        }
    return out;
}

FloatImage bloom_composite(const FloatImage& scene, const FloatImage& bloom) {
    FloatImage out(scene.width, scene.height);
    for (std::uint32_t y = 0; y < scene.height; ++y)
        for (std::uint32_t x = 0; x < scene.width; ++x) {
            const Rgbaf& o = scene.at(x, y);
            const Rgbaf b = bloom.sample((x + 0.5f) / scene.width, (y + 0.5f) / scene.height);
            out.at(x, y) = {o[0] + 1.5f * b[0], o[1] + 1.5f * b[1], o[2] + 1.5f * b[2],
                            std::clamp(std::max(o[3], 1.5f * b[3]), 0.0f, 1.0f)};
        }
    return out;
}

FloatImage apply_bloom(const FloatImage& scene) {
    FloatImage a = bloom_downsample(scene);
    for (int pass = 0; pass < 2; ++pass) {
        const FloatImage b = bloom_blur(a, true);
        a = bloom_blur(b, false);
    }
    return bloom_composite(scene, a);
}

}  // namespace nv::waveform
