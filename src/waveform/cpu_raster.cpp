#include "waveform/cpu_raster.h"

#include <algorithm>
#include <cmath>

#include "waveform/overlay.h"

namespace nv::waveform {
namespace {

struct Canvas {
    FloatImage& img;
    void blend(int x, int y, Rgbaf s) {
        if (x < 0 || y < 0 || x >= static_cast<int>(img.width) || y >= static_cast<int>(img.height)) return;
        for (auto& c : s) c = std::clamp(c, 0.0f, 1.0f);
        Rgbaf& d = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        const float a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = s[c] * a + d[c] * (1.0f - a);
        d[3] = a + d[3] * (1.0f - a);
    }
};

float to_px(float vx, std::uint32_t w) { return (vx + 1.0f) * 0.5f * static_cast<float>(w); }
float to_py(float vy, std::uint32_t h) { return (1.0f - vy) * 0.5f * static_cast<float>(h); }

// Lines as the GL rasteriser draws them: one fragment per column (or row) whose centre the
// segment crosses along its major axis, the end point left out.
template <typename Shade>
void draw_line(Canvas& cv, float x0, float y0, float x1, float y1, Shade&& shade) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const auto w = static_cast<float>(cv.img.width);
    const auto h = static_cast<float>(cv.img.height);
    if (std::fabs(dx) >= std::fabs(dy)) {
        if (dx == 0.0f) return;
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const float from = std::max(std::ceil(x0 - 0.5f), 0.0f);
        const float to = std::min(std::ceil(x1 - 0.5f), w);
        for (float i = from; i < to; i += 1.0f) {
            const float y = y0 + (i + 0.5f - x0) * (y1 - y0) / (x1 - x0);
            cv.blend(static_cast<int>(i), static_cast<int>(std::floor(y)), shade(i + 0.5f));
        }
    } else {
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const float from = std::max(std::ceil(y0 - 0.5f), 0.0f);
        const float to = std::min(std::ceil(y1 - 0.5f), h);
        for (float j = from; j < to; j += 1.0f) {
            const float x = x0 + (j + 0.5f - y0) * (x1 - x0) / (y1 - y0);
            const float fx = std::floor(x);
            if (fx < -1.0f || fx > w) continue;
            cv.blend(static_cast<int>(fx), static_cast<int>(j), shade(fx + 0.5f));
        }
    }
}

// An axis-aligned quad: the pixels whose centres lie inside.
void fill_rect(Canvas& cv, float x0, float y0, float x1, float y1, Rgbaf colour) {
    const float w = static_cast<float>(cv.img.width);
    const float h = static_cast<float>(cv.img.height);
    const float cx0 = std::max(std::ceil(std::min(x0, x1) - 0.5f), 0.0f);
    const float cx1 = std::min(std::ceil(std::max(x0, x1) - 0.5f), w);
    const float cy0 = std::max(std::ceil(std::min(y0, y1) - 0.5f), 0.0f);
    const float cy1 = std::min(std::ceil(std::max(y0, y1) - 0.5f), h);
    for (float y = cy0; y < cy1; y += 1.0f)
        for (float x = cx0; x < cx1; x += 1.0f) cv.blend(static_cast<int>(x), static_cast<int>(y), colour);
}

Rgbaf to_f(const Rgba8& c) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}; }

// Six tick vertices at a time form one axis-aligned quad.
void draw_ticks(Canvas& cv, const TickVertex* v, std::size_t count, const FrameParams& p) {
    const std::uint32_t w = cv.img.width;
    const std::uint32_t h = cv.img.height;
    const float hw = half_width(w);
    for (std::size_t q = 0; q + 6 <= count; q += 6) {
        float xa = 1e30f, xb = -1e30f, ya = 1e30f, yb = -1e30f;
        for (std::size_t k = q; k < q + 6; ++k) {
            const float x = to_px(tick_view_x(v[k].x, v[k].side, p.offset, p.zoom, hw), w);
            const float y = to_py(v[k].y, h);
            xa = std::min(xa, x);
            xb = std::max(xb, x);
            ya = std::min(ya, y);
            yb = std::max(yb, y);
        }
        fill_rect(cv, xa, ya, xb, yb, to_f(v[q].colour));
    }
}

void draw_loop(Canvas& cv, const FrameParams& p) {
    const auto v = loop_vertices(p);
    draw_ticks(cv, v.data(), v.size(), p);
}

void draw_waveform(Canvas& cv, const PeakTrack& track, const FrameParams& p) {
    const std::uint32_t w = cv.img.width;
    const std::uint32_t h = cv.img.height;
    const auto& level = track.levels[level_for(track, peaks_per_pixel(track, p.zoom, w))];
    for (std::size_t c = 0; c < level.chunk_count(); ++c) {
        if (!chunk_visible(level, c, p.offset, p.zoom)) continue;
        const std::size_t first = level.chunk_first(c);
        const std::size_t count = level.chunk_vertex_count(c);
        for (std::size_t k = first; k + 1 < first + count; k += 2) {
            const LineVertex& a = level.vertices[k];
            const LineVertex& b = level.vertices[k + 1];
            const Rgb styled = apply_style(p.shader_index, p.hsv, to_rgb(a.colour));
            const float alpha = a.colour[3] / 255.0f;
            auto shade = [&](float px) {
                Rgb out = styled;
                if (p.static_mode)
                    out = static_grey(styled, px / static_cast<float>(w) * 2.0f - 1.0f, p.played_boundary);
                return Rgbaf{out[0], out[1], out[2], alpha};
            };
            draw_line(cv, to_px((a.x - p.offset) * p.zoom, w), to_py(a.y, h), to_px((b.x - p.offset) * p.zoom, w),
                      to_py(b.y, h), shade);
        }
    }
}

void draw_overlay(Canvas& cv, const FrameParams& p) {
    const std::uint32_t w = cv.img.width;
    const std::uint32_t h = cv.img.height;
    for (const auto& l : overlay_lines(p, w))
        draw_line(cv, to_px(l.x0, w), to_py(l.y0, h), to_px(l.x1, w), to_py(l.y1, h), [&](float) { return l.colour; });
}

}  // namespace

float srgb_encode(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

FloatImage raster_float(const RasterInput& in) {
    const std::uint32_t w = std::max(in.width, 1u);
    const std::uint32_t h = std::max(in.height, 1u);
    const FrameParams& p = in.params;
    const bool glow = p.glow;
    FloatImage scene(w, h);
    if (!glow) std::fill(scene.px.begin(), scene.px.end(), in.background);
    if (p.waveform && in.track) {
        Canvas cv{scene};
        draw_waveform(cv, *in.track, p);
        if (p.loop && !glow) draw_loop(cv, p);
        draw_overlay(cv, p);
        if (in.ticks && p.tick_vertices > 0)
            draw_ticks(cv, in.ticks->vertices.data(), std::min<std::size_t>(p.tick_vertices, in.ticks->vertices.size()),
                       p);
    }
    if (!glow) return scene;
    FloatImage out = apply_bloom(scene);
    for (auto& px : out.px)
        for (auto& c : px) c = std::clamp(c, 0.0f, 1.0f);
    if (p.waveform && in.track && p.loop) {
        Canvas cv{out};
        draw_loop(cv, p);
    }
    // The frame is premultiplied by now; lay it over the background.
    for (auto& px : out.px)
        for (int c = 0; c < 4; ++c) px[c] = px[c] + in.background[c] * (1.0f - px[3]);
    return out;
}

std::vector<std::uint8_t> cpu_raster(const RasterInput& in, ColourOutput output) {
    const FloatImage img = raster_float(in);
    std::vector<std::uint8_t> bytes(img.px.size() * 4);
    for (std::size_t i = 0; i < img.px.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            float v = std::clamp(img.px[i][c], 0.0f, 1.0f);
            if (output == ColourOutput::SrgbEncoded && c < 3) v = srgb_encode(v);
            bytes[i * 4 + c] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
        }
    return bytes;
}

RasterInput raster_input(const WaveformRenderer& r, std::uint32_t width, std::uint32_t height, Rgbaf background) {
    RasterInput in;
    in.track = r.track.get();
    in.ticks = r.ticks.get();
    in.params = r.frame_params();
    in.width = width;
    in.height = height;
    in.background = background;
    return in;
}

}  // namespace nv::waveform
