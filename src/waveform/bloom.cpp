#include "waveform/bloom.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

using Tap = BloomScratch::Tap;

// The two texels and the weight `sample` takes for each of `count` centres across `size` texels.
void bilinear_taps(std::uint32_t count, std::uint32_t size, std::vector<Tap>& taps) {
    taps.resize(count);
    auto clampi = [size](float f) {
        return static_cast<std::uint32_t>(std::clamp(f, 0.0f, static_cast<float>(size - 1)));
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const float f = (i + 0.5f) / count * static_cast<float>(size) - 0.5f;
        const float f0 = std::floor(f);
        taps[i] = {clampi(f0), clampi(f0 + 1.0f), f - f0};
    }
}

// sample() at the centre a column tap and a row tap give.
// Four channels at once (SSE where the target has it); the same sums in the same order as one
// channel at a time, so the picture does not depend on it.
struct V4 {
#if defined(__SSE2__)
    __m128 v;
    static V4 load(const Rgbaf& p) { return {_mm_loadu_ps(p.data())}; }
    static V4 of(float r, float g, float b, float a) { return {_mm_setr_ps(r, g, b, a)}; }
    void store(Rgbaf& p) const { _mm_storeu_ps(p.data(), v); }
    friend V4 operator+(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend V4 operator-(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend V4 operator*(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend V4 max(V4 a, V4 b) { return {_mm_max_ps(a.v, b.v)}; }
    friend V4 min(V4 a, V4 b) { return {_mm_min_ps(a.v, b.v)}; }
    // Colour from `c`, alpha from `a`.
    friend V4 with_alpha(V4 c, V4 a) {
        const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        return {_mm_or_ps(_mm_and_ps(mask, a.v), _mm_andnot_ps(mask, c.v))};
    }
#else
    Rgbaf v;
    static V4 load(const Rgbaf& p) { return {p}; }
    static V4 of(float r, float g, float b, float a) { return {Rgbaf{r, g, b, a}}; }
    void store(Rgbaf& p) const { p = v; }
    template <typename Op>
    static V4 each(V4 a, V4 b, Op op) {
        return {Rgbaf{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
    }
    friend V4 operator+(V4 a, V4 b) { return each(a, b, [](float x, float y) { return x + y; }); }
    friend V4 operator-(V4 a, V4 b) { return each(a, b, [](float x, float y) { return x - y; }); }
    friend V4 operator*(V4 a, V4 b) { return each(a, b, [](float x, float y) { return x * y; }); }
    friend V4 max(V4 a, V4 b) { return each(a, b, [](float x, float y) { return x > y ? x : y; }); }
    friend V4 min(V4 a, V4 b) { return each(a, b, [](float x, float y) { return x < y ? x : y; }); }
    friend V4 with_alpha(V4 c, V4 a) { return {Rgbaf{c.v[0], c.v[1], c.v[2], a.v[3]}}; }
#endif
    static V4 all(float f) { return of(f, f, f, f); }
};

[[gnu::always_inline]] inline V4 bilinear(const Tap& tx, const Rgbaf* top, const Rgbaf* bottom, float ty) {
    const V4 t0 = V4::load(top[tx.i0]), t1 = V4::load(top[tx.i1]);
    const V4 b0 = V4::load(bottom[tx.i0]), b1 = V4::load(bottom[tx.i1]);
    const V4 wx = V4::all(tx.t);
    const V4 t = t0 + wx * (t1 - t0);
    const V4 b = b0 + wx * (b1 - b0);
    return t + V4::all(ty) * (b - t);
}

// `fn(x, y, sample)` for each pixel of a width x height picture, sampling `src` at its centre.
template <typename Fn>
void for_each_sample(const FloatImage& src, std::uint32_t width, std::uint32_t height, BloomScratch& s, Fn&& fn) {
    bilinear_taps(width, src.width, s.columns);
    bilinear_taps(height, src.height, s.rows);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Tap& ty = s.rows[y];
        const Rgbaf* top = &src.at(0, ty.i0);
        const Rgbaf* bottom = &src.at(0, ty.i1);
        for (std::uint32_t x = 0; x < width; ++x) fn(x, y, bilinear(s.columns[x], top, bottom, ty.t));
    }
}

void downsample_into(const FloatImage& scene, BloomScratch& s, FloatImage& out) {
    out.resize(bloom_size(scene.width), bloom_size(scene.height));
    for_each_sample(scene, out.width, out.height, s, [&](std::uint32_t x, std::uint32_t y, V4 sample) {
        Rgbaf p;
        sample.store(p);
        const float brightness = std::max({p[0], p[1], p[2]}) * p[3];
        const float k = smoothstep(0.05f, 0.15f, brightness);
        out.at(x, y) = {p[0] * k, p[1] * k, p[2] * k, k};
    });
}

// The 13 taps fall on texel centres: a discrete convolution, clamped at the edges.
void blur_into(const FloatImage& in, bool horizontal, FloatImage& out) {
    out.resize(in.width, in.height);
    if (!horizontal) {
        // Down the columns a row at a time, so that every tap reads a row in order: each pixel
        // takes the same sums in the same order as one column at a time.
        const auto last = static_cast<std::int64_t>(in.height) - 1;
        const std::size_t w = in.width;
        for (std::int64_t i = 0; i <= last; ++i) {
            Rgbaf* dst = out.px.data() + static_cast<std::size_t>(i) * w;
            const Rgbaf* centre = in.px.data() + static_cast<std::size_t>(i) * w;
            const V4 w0 = V4::all(kBlurWeights[0]);
            for (std::size_t x = 0; x < w; ++x) (V4::load(centre[x]) * w0).store(dst[x]);
            for (std::int64_t k = 1; k <= 6; ++k) {
                const Rgbaf* above =
                    in.px.data() + static_cast<std::size_t>(std::clamp<std::int64_t>(i - k, 0, last)) * w;
                const Rgbaf* below =
                    in.px.data() + static_cast<std::size_t>(std::clamp<std::int64_t>(i + k, 0, last)) * w;
                const V4 wk = V4::all(kBlurWeights[static_cast<std::size_t>(k)]);
                for (std::size_t x = 0; x < w; ++x)
                    (V4::load(dst[x]) + (V4::load(above[x]) + V4::load(below[x])) * wk).store(dst[x]);
            }
        }
        return;
    }
    // Along the rows.
    const std::uint32_t n = in.width;
    const auto last = static_cast<std::int64_t>(n) - 1;
    for (std::uint32_t l = 0; l < in.height; ++l) {
        const Rgbaf* src = in.px.data() + std::size_t{l} * n;
        Rgbaf* dst = out.px.data() + std::size_t{l} * n;
        for (std::uint32_t i = 0; i < n; ++i) {
            V4 sum = V4::load(src[i]) * V4::all(kBlurWeights[0]);
            const bool inside = i >= 6 && i + 6 <= static_cast<std::uint32_t>(last);
            for (std::int64_t k = 1; k <= 6; ++k) {
                const std::int64_t a = static_cast<std::int64_t>(i) - k, b = static_cast<std::int64_t>(i) + k;
                const Rgbaf& l0 = src[static_cast<std::size_t>(inside ? a : std::clamp<std::int64_t>(a, 0, last))];
                const Rgbaf& r0 = src[static_cast<std::size_t>(inside ? b : std::clamp<std::int64_t>(b, 0, last))];
                sum = sum + (V4::load(l0) + V4::load(r0)) * V4::all(kBlurWeights[static_cast<std::size_t>(k)]);
            }
            sum.store(dst[i]);
        }
    }
}

// Rows [first, first + out.height) into `out`; given `wipe` (the scene's own pixels), leaves them
// transparent as they are read.
void composite_rows(const FloatImage& scene, BloomScratch& s, std::uint32_t first, FloatImage& out, bool clamp_colour,
                    Rgbaf* wipe) {
    const FloatImage& bloom = s.small;
    const float lo = clamp_colour ? 0.0f : -INFINITY, hi = clamp_colour ? 1.0f : INFINITY;
    const V4 low = V4::of(lo, lo, lo, 0.0f), high = V4::of(hi, hi, hi, 1.0f), gain = V4::all(1.5f);
    const std::uint32_t w = scene.width;
    if (first == 0) {
        bilinear_taps(w, bloom.width, s.columns);
        bilinear_taps(scene.height, bloom.height, s.rows);
        s.stepped.resize(std::size_t{w} * 2);
        s.held = {UINT32_MAX, UINT32_MAX};
    }
    // bilinear()'s step along a row is made once for each bloom row (a run of picture rows takes
    // the same two), the step between the rows for each pixel: the same sums in the same order.
    // The rows come in order, and a pixel's two are next to each other: one slot each, by parity.
    auto stepped_row = [&](std::uint32_t r) {
        Rgbaf* row = s.stepped.data() + std::size_t{r & 1u} * w;
        if (s.held[r & 1u] != r) {
            s.held[r & 1u] = r;
            const Rgbaf* src = &bloom.at(0, r);
            for (std::uint32_t x = 0; x < w; ++x) {
                const Tap& tx = s.columns[x];
                const V4 t0 = V4::load(src[tx.i0]), t1 = V4::load(src[tx.i1]);
                (t0 + V4::all(tx.t) * (t1 - t0)).store(row[x]);
            }
        }
        return row;
    };
    const V4 none = V4::all(0.0f);
    for (std::uint32_t band_y = 0; band_y < out.height; ++band_y) {
        const std::uint32_t y = first + band_y;
        const Tap& ty = s.rows[y];
        const Rgbaf* top = stepped_row(ty.i0);
        const Rgbaf* bottom = stepped_row(ty.i1);
        const V4 wy = V4::all(ty.t);
        const Rgbaf* src = &scene.at(0, y);
        Rgbaf* wiped = wipe ? wipe + std::size_t{y} * w : nullptr;
        Rgbaf* dst = &out.at(0, band_y);
        for (std::uint32_t x = 0; x < w; ++x) {
            const V4 t = V4::load(top[x]);
            const V4 sample = t + wy * (V4::load(bottom[x]) - t);
            const V4 o = V4::load(src[x]);
            if (wiped) none.store(wiped[x]);
            const V4 lit = gain * sample;
            // o.rgb + 1.5 b.rgb, alpha max(o.a, 1.5 b.a); clamped.
            max(min(with_alpha(o + lit, max(o, lit)), high), low).store(dst[x]);
        }
    }
}

void composite_into(const FloatImage& scene, BloomScratch& s, FloatImage& out, bool clamp_colour) {
    out.resize(scene.width, scene.height);
    composite_rows(scene, s, 0, out, clamp_colour, nullptr);
}

}  // namespace

FloatImage bloom_downsample(const FloatImage& scene) {
    BloomScratch s;
    FloatImage out;
    downsample_into(scene, s, out);
    return out;
}

FloatImage bloom_blur(const FloatImage& in, bool horizontal) {
    FloatImage out;
    blur_into(in, horizontal, out);
    return out;
}

FloatImage bloom_composite(const FloatImage& scene, const FloatImage& bloom) {
    BloomScratch s;
    s.small = bloom;
    FloatImage out;
    composite_into(scene, s, out, false);
    return out;
}

void bloom_blurred(const FloatImage& scene, BloomScratch& s) {
    downsample_into(scene, s, s.small);
    for (int pass = 0; pass < 2; ++pass) {
        blur_into(s.small, true, s.pass);
        blur_into(s.pass, false, s.small);
    }
}

void bloom_composite_rows(FloatImage& scene, BloomScratch& s, std::uint32_t first, FloatImage& out,
                          bool clamp_colour) {
    composite_rows(scene, s, first, out, clamp_colour, scene.px.data());
}

void apply_bloom(const FloatImage& scene, BloomScratch& s, FloatImage& out, bool clamp_colour) {
    bloom_blurred(scene, s);
    composite_into(scene, s, out, clamp_colour);
}

FloatImage apply_bloom(const FloatImage& scene) {
    BloomScratch s;
    FloatImage out;
    apply_bloom(scene, s, out, false);
    return out;
}

}  // namespace nv::waveform
