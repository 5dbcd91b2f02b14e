#include "waveform/cpu_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "waveform/columns.h"
#include "waveform/overlay.h"

namespace nv::waveform {
namespace {

// Source-over of one colour, premultiplied: d = s a + d (1 - a), with s a and 1 - a worked out
// once for a run of pixels.
struct Blend {
    Rgbaf add{};
    float keep = 1.0f;
    Blend(Rgbaf a, float k) : add(a), keep(k) {}
    explicit Blend(Rgbaf s) {
        for (auto& c : s) c = std::clamp(c, 0.0f, 1.0f);
        const float a = s[3];
        keep = 1.0f - a;
        add = {s[0] * a, s[1] * a, s[2] * a, a};
    }
    void operator()(Rgbaf& d) const {
        for (int c = 0; c < 4; ++c) d[c] = add[c] + d[c] * keep;
    }
};

struct Canvas {
    FloatImage& img;
    // The picture `img` belongs to: img holds its rows from `first_row` on (a band of a frame).
    int width = static_cast<int>(img.width);
    int height = static_cast<int>(img.height);
    int first_row = 0;
    // Scissor in pixels (the viewport and the band); the picture bounds always hold.
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = 1 << 30, clip_y1 = 1 << 30;
    Rgbaf* row(int y) { return img.px.data() + static_cast<std::size_t>(y - first_row) * img.width; }
    void blend(int x, int y, Rgbaf s) { blend(x, y, Blend{s}); }
    void blend(int x, int y, const Blend& b) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        if (x < clip_x0 || y < clip_y0 || x >= clip_x1 || y >= clip_y1) return;
        b(row(y)[x]);
    }
    // The same blend down rows [from, to) of one column, which the caller has clipped already.
    void blend_column(int x, int from, int to, Rgbaf s) { blend_column(x, from, to, Blend{s}); }
    void blend_column(int x, int from, int to, const Blend& b) {
        if (x < 0 || x >= width || x < clip_x0 || x >= clip_x1) return;
        if (b.keep == 0.0f) {
            // Opaque: what is there counts for nothing (+0 for the finite values a canvas holds).
            for (int y = from; y < to; ++y) row(y)[x] = b.add;
            return;
        }
        for (int y = from; y < to; ++y) b(row(y)[x]);
    }
};

float to_px(float vx, std::uint32_t w) { return (vx + 1.0f) * 0.5f * static_cast<float>(w); }
float to_py(float vy, std::uint32_t h) { return (1.0f - vy) * 0.5f * static_cast<float>(h); }

// An upright line's fragments: rows [from, to) of one column, the scissor left out.
struct Stroke {
    int x = 0;
    int from = 0;
    int to = 0;
};

// The stroke of a line from (x0, y0) to (x1, y1) with y0 < y1 when it is upright and finite.
std::optional<Stroke> upright_stroke(const Canvas& cv, float x0, float y0, float x1, float y1) {
    if (x1 - x0 != 0.0f || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(y1)) return std::nullopt;
    const float fx = std::floor(x0);
    const float from = std::max(std::ceil(y0 - 0.5f), 0.0f);
    const float to = std::min(std::ceil(y1 - 0.5f), static_cast<float>(cv.height));
    if (fx < -1.0f || fx > static_cast<float>(cv.width) || !(from < to)) return Stroke{0, 0, 0};
    return Stroke{static_cast<int>(fx), static_cast<int>(from), static_cast<int>(to)};
}

// A stroke within the scissor.
template <typename Colour>
[[gnu::always_inline]] inline void draw_stroke(Canvas& cv, const Stroke& s, const Colour& colour) {
    const int from = std::max(s.from, cv.clip_y0), to = std::min(s.to, cv.clip_y1);
    if (from < to) cv.blend_column(s.x, from, to, colour);
}

// Lines as the GL rasteriser draws them: one fragment per column (or row) whose centre the
// segment crosses along its major axis, the end point left out.
template <typename Shade>
void draw_line(Canvas& cv, float x0, float y0, float x1, float y1, Shade&& shade) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const auto w = static_cast<float>(cv.width);
    const auto h = static_cast<float>(cv.height);
    if (std::fabs(dx) >= std::fabs(dy)) {
        if (dx == 0.0f) return;
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        // Its fragments lie in the rows between its ends: none in a band of rows elsewhere.
        if (std::floor(std::max(y0, y1)) + 1.0f < static_cast<float>(cv.clip_y0) ||
            std::floor(std::min(y0, y1)) - 1.0f >= static_cast<float>(cv.clip_y1))
            return;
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
        if (const auto stroke = upright_stroke(cv, x0, y0, x1, y1)) {
            // Upright (a waveform stroke): x0 + 0 on every row, one column.
            if (stroke->from < stroke->to) draw_stroke(cv, *stroke, shade(static_cast<float>(stroke->x) + 0.5f));
            return;
        }
        // Rows outside the scissor would be dropped by blend: skip them here.
        const float from = std::max({std::ceil(y0 - 0.5f), 0.0f, static_cast<float>(cv.clip_y0)});
        const float to = std::min({std::ceil(y1 - 0.5f), h, static_cast<float>(cv.clip_y1)});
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
    const float w = static_cast<float>(cv.width);
    const float h = static_cast<float>(cv.height);
    const float cx0 = std::max(std::ceil(std::min(x0, x1) - 0.5f), 0.0f);
    const float cx1 = std::min(std::ceil(std::max(x0, x1) - 0.5f), w);
    const float cy0 = std::max({std::ceil(std::min(y0, y1) - 0.5f), 0.0f, static_cast<float>(cv.clip_y0)});
    const float cy1 = std::min({std::ceil(std::max(y0, y1) - 0.5f), h, static_cast<float>(cv.clip_y1)});
    for (float y = cy0; y < cy1; y += 1.0f)
        for (float x = cx0; x < cx1; x += 1.0f) cv.blend(static_cast<int>(x), static_cast<int>(y), colour);
}

Rgbaf to_f(const Rgba8& c) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}; }

// Six tick vertices at a time form one axis-aligned quad: the pixel rectangles of those that
// may show, in order.
void tick_rects(const Canvas& cv, const TickVertex* v, std::size_t count, const FrameParams& p,
                std::vector<TickRect>& out) {
    out.clear();
    const auto w = static_cast<std::uint32_t>(cv.width);
    const auto h = static_cast<std::uint32_t>(cv.height);
    const float hw = half_width(w);
    // A quad whose every corner lies a few pixels beyond an edge draws nothing: most of a
    // track's ticks, skipped before the snapping.
    const float margin = 1.0f + 4.0f * hw;
    for (std::size_t q = 0; q + 6 <= count; q += 6) {
        bool left = true, right = true;
        for (std::size_t k = q; k < q + 6; ++k) {
            const float x = (v[k].x - p.offset) * p.zoom;
            left = left && x < -margin;
            right = right && x > margin;
        }
        if (left || right) continue;
        float xa = 1e30f, xb = -1e30f, ya = 1e30f, yb = -1e30f;
        for (std::size_t k = q; k < q + 6; ++k) {
            const float x = to_px(tick_view_x(v[k].x, v[k].side, p.offset, p.zoom, hw), w);
            const float y = to_py(v[k].y, h);
            xa = std::min(xa, x);
            xb = std::max(xb, x);
            ya = std::min(ya, y);
            yb = std::max(yb, y);
        }
        out.push_back({xa, ya, xb, yb, to_f(v[q].colour)});
    }
}

void fill_rects(Canvas& cv, const std::vector<TickRect>& rects) {
    for (const auto& r : rects) fill_rect(cv, r.x0, r.y0, r.x1, r.y1, r.colour);
}

void draw_ticks(Canvas& cv, const TickVertex* v, std::size_t count, const FrameParams& p) {
    std::vector<TickRect> rects;
    tick_rects(cv, v, count, p, rects);
    fill_rects(cv, rects);
}

void draw_loop(Canvas& cv, const FrameParams& p) {
    const auto v = loop_vertices(p);
    draw_ticks(cv, v.data(), v.size(), p);
}

// Where a frame is drawn a band of rows at a time, the first band works out the column lines and
// their styled colours and the others reuse them.
struct WaveformCache {
    std::vector<LineVertex>& columns;
    std::vector<ColumnStroke>& strokes;
    std::vector<TickRect>& ticks;
    bool ready = false;
};

// Written in place: a stroke built aside and copied in stalled on the copy's wide loads.
void add_upright(std::vector<ColumnStroke>& strokes, const Stroke& s, Rgbaf colour) {
    const Blend b{colour};
    ColumnStroke& c = strokes.emplace_back();
    c.upright = true;
    c.x_or_line = static_cast<std::uint32_t>(s.x);
    c.from = s.from;
    c.to = s.to;
    c.add = b.add;
    c.keep = b.keep;
}

void draw_waveform(Canvas& cv, const PeakTrack& track, const FrameParams& p, WaveformCache cache) {
    const auto w = static_cast<std::uint32_t>(cv.width);
    const auto h = static_cast<std::uint32_t>(cv.height);
    const auto& level = track.levels[level_for(track, peaks_per_pixel(track, p.zoom, w))];
    auto shader = [&](const LineVertex& a) {
        const Rgb styled = apply_style(p.shader_index, p.hsv, to_rgb(a.colour));
        const float alpha = a.colour[3] / 255.0f;
        return [&p, w, styled, alpha](float px) {
            Rgb out = styled;
            if (p.static_mode) out = static_grey(styled, px / static_cast<float>(w) * 2.0f - 1.0f, p.played_boundary);
            return Rgbaf{out[0], out[1], out[2], alpha};
        };
    };
    auto ends = [&](const LineVertex& a, const LineVertex& b) {
        return std::array<float, 4>{to_px((a.x - p.offset) * p.zoom, w), to_py(a.y, h),
                                    to_px((b.x - p.offset) * p.zoom, w), to_py(b.y, h)};
    };
    auto draw = [&](const LineVertex& a, const LineVertex& b) {
        const auto e = ends(a, b);
        if (p.static_mode) {
            draw_line(cv, e[0], e[1], e[2], e[3], shader(a));
            return;
        }
        // One colour along the line: its blend worked out once.
        const Blend flat{shader(a)(0.0f)};
        draw_line(cv, e[0], e[1], e[2], e[3], [&flat](float) -> const Blend& { return flat; });
    };
    // The strokes in their order: upright ones as clipped runs, any other line in the bands it reaches.
    auto draw_strokes = [&](const std::vector<ColumnStroke>& strokes, const std::vector<LineVertex>& lines) {
        for (const auto& s : strokes) {
            if (s.upright)
                draw_stroke(cv, {static_cast<int>(s.x_or_line), s.from, s.to}, Blend{s.add, s.keep});
            else if (s.to >= cv.clip_y0 - 1 && s.from <= cv.clip_y1 + 1)
                draw(lines[s.x_or_line], lines[s.x_or_line + 1]);
        }
    };
    // The deck view's rule: one line per pixel column where the level is that dense.
    if (columns_apply(track, level, p.zoom, w)) {
        auto& v = cache.columns;
        auto& strokes = cache.strokes;
        if (!cache.ready) {
            // Upright strokes, worked out once with their colours; any other line is drawn as one.
            column_lines(level, p.offset, p.zoom, w, h, v);
            strokes.clear();
            for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
                auto e = ends(v[k], v[k + 1]);
                if (e[1] > e[3]) std::swap(e[1], e[3]);
                const auto s = std::fabs(e[2] - e[0]) < std::fabs(e[3] - e[1]) ? upright_stroke(cv, e[0], e[1], e[2], e[3])
                                                                              : std::nullopt;
                if (!s)  // not upright: drawn whole in every band
                    strokes.push_back({false, static_cast<std::uint32_t>(k), -2, static_cast<int>(h) + 2, {}, 1.0f});
                else if (s->from < s->to)
                    add_upright(strokes, *s, shader(v[k])(static_cast<float>(s->x) + 0.5f));
            }
        }
        draw_strokes(strokes, v);
        return;
    }
    // The level's own lines: those of the chunks in view that reach the picture, worked out in the
    // first band as the columns are (the upright ones as strokes with their colours, any other with
    // the rows it spans), in their order.
    auto& strokes = cache.strokes;
    if (!cache.ready) {
        strokes.clear();
        const float right = static_cast<float>(w) + 1.0f;
        // Entry j's lines lie between xs[j] and xs[j + 1]: only the entries from a few pixels left
        // of the view to a few right of it can reach it (a chunk in view holds far more).
        const float reach =
            1.0f / p.zoom + 8.0f / (static_cast<float>(w) * p.zoom) + 1e-4f * (std::fabs(p.offset) + 1.0f);
        std::size_t k_begin = 0, k_end = level.vertices.size();
        if (std::isfinite(reach) && !level.xs.empty()) {
            const auto lo = std::lower_bound(level.xs.begin(), level.xs.end(), p.offset - reach) - level.xs.begin();
            const auto hi = std::upper_bound(level.xs.begin(), level.xs.end(), p.offset + reach) - level.xs.begin();
            k_begin = 6 * static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo - 1, 0));
            k_end = std::min(k_end, 6 * static_cast<std::size_t>(hi));
        }
        for (std::size_t c = 0; c < level.chunk_count(); ++c) {
            if (!chunk_visible(level, c, p.offset, p.zoom)) continue;
            const std::size_t first = level.chunk_first(c);
            const std::size_t end = std::min(first + level.chunk_vertex_count(c), k_end);
            for (std::size_t k = std::max(first, k_begin); k + 1 < end; k += 2) {
                auto e = ends(level.vertices[k], level.vertices[k + 1]);
                const bool finite = std::all_of(e.begin(), e.end(), [](float v) { return std::isfinite(v); });
                if (finite && (std::max(e[0], e[2]) < -1.0f || std::min(e[0], e[2]) > right)) continue;  // beside it
                if (std::fabs(e[2] - e[0]) < std::fabs(e[3] - e[1])) {
                    if (e[1] > e[3]) {
                        std::swap(e[0], e[2]);
                        std::swap(e[1], e[3]);
                    }
                    if (const auto s = upright_stroke(cv, e[0], e[1], e[2], e[3])) {
                        if (s->from < s->to)
                            add_upright(strokes, *s, shader(level.vertices[k])(static_cast<float>(s->x) + 0.5f));
                        continue;
                    }
                }
                // The rows it spans, whole (every band) where it is not finite.
                const float lo = finite ? std::max(std::floor(std::min(e[1], e[3])), -2.0f) : -2.0f;
                const float hi = finite ? std::min(std::ceil(std::max(e[1], e[3])), static_cast<float>(h) + 2.0f)
                                        : static_cast<float>(h) + 2.0f;
                strokes.push_back({false, static_cast<std::uint32_t>(k), static_cast<int>(lo), static_cast<int>(hi), {}, 1.0f});
            }
        }
    }
    draw_strokes(strokes, level.vertices);
}

void draw_overlay(Canvas& cv, const FrameParams& p) {
    const auto w = static_cast<std::uint32_t>(cv.width);
    const auto h = static_cast<std::uint32_t>(cv.height);
    for (const auto& l : overlay_lines(p, w))
        draw_line(cv, to_px(l.x0, w), to_py(l.y0, h), to_px(l.x1, w), to_py(l.y1, h), [&](float) { return l.colour; });
}

// Everything but the glow: waveform, loop (without glow), centre line and playhead, ticks.
void draw_scene(Canvas& cv, const RasterInput& in, WaveformCache cache) {
    const FrameParams& p = in.params;
    draw_waveform(cv, *in.track, p, cache);
    if (p.loop && !p.glow) draw_loop(cv, p);
    draw_overlay(cv, p);
    if (in.ticks && p.tick_vertices > 0) {
        if (!cache.ready)
            tick_rects(cv, in.ticks->vertices.data(),
                       std::min<std::size_t>(p.tick_vertices, in.ticks->vertices.size()), p, cache.ticks);
        fill_rects(cv, cache.ticks);
    }
}

}  // namespace

float srgb_encode(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

FloatImage raster_float(const RasterInput& in) {
    RasterScratch scratch;
    raster_float(in, scratch);
    return std::move(in.params.glow ? scratch.glow : scratch.scene);
}

const FloatImage& raster_float(const RasterInput& in, RasterScratch& scratch) {
    const std::uint32_t w = std::max(in.width, 1u);
    const std::uint32_t h = std::max(in.height, 1u);
    const FrameParams& p = in.params;
    const bool glow = p.glow;
    FloatImage& scene = scratch.scene;
    const bool cleared = scratch.scene_clear && scene.width == w && scene.height == h;
    scratch.scene_clear = false;
    scene.resize(w, h);
    const Rgbaf clear = glow ? Rgbaf{} : in.background;
    if (clear == Rgbaf{} && cleared) {
        // Left transparent by the last frame's conversion.
    } else if (clear == Rgbaf{})
        std::memset(static_cast<void*>(scene.px.data()), 0, scene.px.size() * sizeof(Rgbaf));
    else
        std::fill(scene.px.begin(), scene.px.end(), clear);
    if (p.waveform && in.track) {
        Canvas cv{scene};
        draw_scene(cv, in, {scratch.columns, scratch.strokes, scratch.ticks});
    }
    if (!glow) return scene;
    FloatImage& out = scratch.glow;
    apply_bloom(scene, scratch.bloom, out, true);
    if (p.waveform && in.track && p.loop) {
        Canvas cv{out};
        draw_loop(cv, p);
    }
    // The frame is premultiplied by now; lay it over the background (nothing to do over none).
    if (in.background != Rgbaf{})
        for (auto& px : out.px)
            for (int c = 0; c < 4; ++c) px[c] = px[c] + in.background[c] * (1.0f - px[3]);
    return out;
}

std::vector<std::uint8_t> cpu_raster(const RasterInput& in, ColourOutput output) {
    return to_bytes(raster_float(in), output);
}

std::vector<std::uint8_t> to_bytes(const FloatImage& img, ColourOutput output) {
    std::vector<std::uint8_t> bytes(img.px.size() * 4);
    for (std::size_t i = 0; i < img.px.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            float v = std::clamp(img.px[i][c], 0.0f, 1.0f);
            if (output == ColourOutput::SrgbEncoded && c < 3) v = srgb_encode(v);
            bytes[i * 4 + c] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
        }
    return bytes;
}

namespace {

// As to_bytes rounds, v * 255 + 0.5 truncated, four channels at a time where SSE2 is there;
// Given `clear` (img's own pixels), leaves them transparent behind it, while they are in the cache.
// `alpha` is or-ed into every word: 0xff000000 lays the picture over opaque black.
void argb32_rows(const FloatImage& img, Rgbaf* clear, std::uint32_t* out, std::size_t stride,
                 std::uint32_t alpha = 0) {
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const Rgbaf* src = img.px.data() + std::size_t{y} * img.width;
        Rgbaf* wipe = clear ? clear + std::size_t{y} * img.width : nullptr;
        std::uint32_t* dst = out + y * stride;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const __m128i alpha_bits = _mm_set1_epi32(static_cast<int>(alpha));
        auto channels = [&](const Rgbaf& p) {
            __m128 v = _mm_loadu_ps(p.data());
            v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));  // b g r a: the word's bytes in memory
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), scale), half));
        };
        std::uint32_t x = 0;
        // Four pixels a store; the same arithmetic as one at a time. Four pixels all of +0 (most
        // of a view: nothing was drawn there) are words of alpha alone, and clear already.
        const __m128i none = _mm_setzero_si128();
        for (; x + 4 <= img.width; x += 4) {
            const auto* quad = reinterpret_cast<const __m128i*>(src + x);
            const __m128i bits = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(quad), _mm_loadu_si128(quad + 1)),
                                              _mm_or_si128(_mm_loadu_si128(quad + 2), _mm_loadu_si128(quad + 3)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, none)) == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), alpha_bits);
                continue;
            }
            const __m128i lo = _mm_packs_epi32(channels(src[x]), channels(src[x + 1]));
            const __m128i hi = _mm_packs_epi32(channels(src[x + 2]), channels(src[x + 3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha_bits));
            if (wipe)
                for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(wipe + x + k), none);
        }
        for (; x < img.width; ++x) {
            const __m128i i = channels(src[x]);
            const __m128i w = _mm_packs_epi32(i, i);
            dst[x] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w))) | alpha;
            if (wipe) _mm_storeu_si128(reinterpret_cast<__m128i*>(wipe + x), none);
        }
#else
        auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const Rgbaf p = src[x];
            if (wipe) wipe[x] = Rgbaf{};
            dst[x] = (byte(p[3]) << 24 | byte(p[0]) << 16 | byte(p[1]) << 8 | byte(p[2])) | alpha;
        }
#endif
    }
}

// Rows of a band that stays in the cache.
std::uint32_t band_rows(std::uint32_t w, std::uint32_t h) {
    return std::clamp<std::uint32_t>(256u * 1024u / (w * sizeof(Rgbaf)), 1u, h);
}

// A canvas on `band`, which holds rows [first, first + band.height) of a picture `h` rows high.
Canvas band_canvas(FloatImage& band, std::uint32_t first, std::uint32_t h) {
    Canvas cv{band};
    cv.first_row = static_cast<int>(first);
    cv.height = static_cast<int>(h);
    cv.clip_y0 = static_cast<int>(first);
    cv.clip_y1 = static_cast<int>(first + band.height);
    return cv;
}

}  // namespace

void to_argb32_premultiplied(const FloatImage& img, std::uint32_t* out, std::size_t stride) {
    argb32_rows(img, nullptr, out, stride);
}

void raster_argb32_premultiplied(const RasterInput& given, RasterScratch& scratch, std::uint32_t* out,
                                 std::size_t stride) {
    // Over opaque black a premultiplied picture keeps its colours and only its alpha becomes 1:
    // the picture over nothing, its words made opaque.
    const bool over_black = given.background == Rgbaf{0.0f, 0.0f, 0.0f, 1.0f};
    RasterInput in = given;
    if (over_black) in.background = {};
    const std::uint32_t alpha = over_black ? 0xff000000u : 0u;
    const std::uint32_t w = std::max(in.width, 1u);
    const std::uint32_t h = std::max(in.height, 1u);
    if (!in.params.glow && in.background == Rgbaf{}) {
        // Without glow no pass needs the whole picture: bands of rows that stay in the cache are
        // drawn, converted and cleared one after the other.
        const std::uint32_t rows = band_rows(w, h);
        FloatImage& band = scratch.scene;
        if (!(scratch.scene_clear && band.width == w && band.height == rows)) {
            band.resize(w, rows);
            std::memset(static_cast<void*>(band.px.data()), 0, band.px.size() * sizeof(Rgbaf));
        }
        for (std::uint32_t y0 = 0; y0 < h; y0 += rows) {
            const std::uint32_t n = std::min(rows, h - y0);
            band.height = n;
            if (in.params.waveform && in.track) {
                Canvas cv = band_canvas(band, y0, h);
                draw_scene(cv, in, {scratch.columns, scratch.strokes, scratch.ticks, y0 > 0});
            }
            argb32_rows(band, band.px.data(), out + std::size_t{y0} * stride, stride, alpha);
        }
        band.height = rows;
        scratch.scene_clear = true;
        return;
    }
    if (in.params.glow && in.background == Rgbaf{}) {
        // The glow needs the whole scene; its composite, the sharp loop above it and the words
        // go a band of rows at a time, the scene cleared on the way for the next frame.
        FloatImage& scene = scratch.scene;
        if (!(scratch.scene_clear && scene.width == w && scene.height == h)) {
            scene.resize(w, h);
            std::memset(static_cast<void*>(scene.px.data()), 0, scene.px.size() * sizeof(Rgbaf));
        }
        scratch.scene_clear = false;
        const std::uint32_t rows = band_rows(w, h);
        // Drawn a band of rows at a time too: a column's strokes then stay in the cache.
        for (std::uint32_t y0 = 0; in.params.waveform && in.track && y0 < h; y0 += rows) {
            Canvas cv{scene};
            cv.clip_y0 = static_cast<int>(y0);
            cv.clip_y1 = static_cast<int>(std::min(y0 + rows, h));
            draw_scene(cv, in, {scratch.columns, scratch.strokes, scratch.ticks, y0 > 0});
        }
        bloom_blurred(scene, scratch.bloom);
        FloatImage& band = scratch.glow;
        band.resize(w, rows);
        for (std::uint32_t y0 = 0; y0 < h; y0 += rows) {
            band.height = std::min(rows, h - y0);
            bloom_composite_rows(scene, scratch.bloom, y0, band, true);
            if (in.params.waveform && in.track && in.params.loop) {
                Canvas cv = band_canvas(band, y0, h);
                draw_loop(cv, in.params);
            }
            argb32_rows(band, nullptr, out + std::size_t{y0} * stride, stride, alpha);
        }
        band.height = rows;
        scratch.scene_clear = true;
        return;
    }
    const FloatImage& picture = raster_float(in, scratch);
    // A picture drawn over nothing in the scene buffer: clear it on the way for the next frame.
    const bool clear = &picture == &scratch.scene && in.background == Rgbaf{};
    argb32_rows(picture, clear ? scratch.scene.px.data() : nullptr, out, stride, alpha);
    scratch.scene_clear = clear;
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

namespace {

// The standard 4x sample positions, in sixteenths of a pixel from its centre.
constexpr std::array<std::array<float, 2>, 4> kSamples{{{-2.0f, -6.0f}, {6.0f, -2.0f}, {-6.0f, 2.0f}, {2.0f, 6.0f}}};

float edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

void fill_triangle(Canvas& cv, const std::array<float, 6>& p, Rgbaf colour) {
    float area = edge(p[0], p[1], p[2], p[3], p[4], p[5]);
    if (area == 0.0f || !std::isfinite(area)) return;
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    const float w = static_cast<float>(cv.width), h = static_cast<float>(cv.height);
    const float x0 = std::max({std::floor(std::min({p[0], p[2], p[4]})), 0.0f, static_cast<float>(cv.clip_x0)});
    const float y0 = std::max({std::floor(std::min({p[1], p[3], p[5]})), 0.0f, static_cast<float>(cv.clip_y0)});
    const float x1 = std::min({std::ceil(std::max({p[0], p[2], p[4]})), w, static_cast<float>(cv.clip_x1)});
    const float y1 = std::min({std::ceil(std::max({p[1], p[3], p[5]})), h, static_cast<float>(cv.clip_y1)});
    for (float y = y0; y < y1; y += 1.0f)
        for (float x = x0; x < x1; x += 1.0f) {
            int covered = 0;
            for (const auto& s : kSamples) {
                const float sx = x + 0.5f + s[0] / 16.0f, sy = y + 0.5f + s[1] / 16.0f;
                // Top-left fill rule approximated by a half-open test: shared edges are not drawn twice.
                const float e0 = sign * edge(p[0], p[1], p[2], p[3], sx, sy);
                const float e1 = sign * edge(p[2], p[3], p[4], p[5], sx, sy);
                const float e2 = sign * edge(p[4], p[5], p[0], p[1], sx, sy);
                if (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f && (e0 > 0.0f || e1 > 0.0f || e2 > 0.0f) &&
                    !(e0 == 0.0f && sign * (p[3] - p[1]) > 0.0f) && !(e1 == 0.0f && sign * (p[5] - p[3]) > 0.0f) &&
                    !(e2 == 0.0f && sign * (p[1] - p[5]) > 0.0f))
                    ++covered;
            }
            if (covered == 0) continue;
            Rgbaf c = colour;
            c[3] *= static_cast<float>(covered) / 4.0f;
            cv.blend(static_cast<int>(x), static_cast<int>(y), c);
        }
}

// Samples in a 4-bit mask.
constexpr std::array<int, 16> kSampleCount{0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

void blend_span(Rgbaf* d, int count, Rgbaf s) {
    const Blend b{s};
    for (int i = 0; i < count; ++i) b(d[i]);
}

// The same for a long span: an opaque one replaces what is there, as d * 0 is +0 for the finite,
// non-negative values a target holds (add + 0 also turns a -0 into +0).
void fill_span(Rgbaf* d, int count, Rgbaf s) {
    const Blend b{s};
    if (b.keep != 0.0f) {
        for (int i = 0; i < count; ++i) b(d[i]);
        return;
    }
    const Rgbaf f{b.add[0] + 0.0f, b.add[1] + 0.0f, b.add[2] + 0.0f, b.add[3] + 0.0f};
    for (int i = 0; i < count; ++i) d[i] = f;
}

// An axis-aligned quad given as two triangles, sampled as one so the shared diagonal leaves no seam.
// A sample is inside when both its column and its row offset are: a row's mask of inside samples
// holds for every column whose four sample columns are all inside, so those columns are one span.
void fill_quad(Canvas& cv, float x0, float y0, float x1, float y1, Rgbaf colour) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const float w = static_cast<float>(cv.width), h = static_cast<float>(cv.height);
    const float bx0 = std::max({std::floor(x0), 0.0f, static_cast<float>(cv.clip_x0)});
    const float by0 = std::max({std::floor(y0), 0.0f, static_cast<float>(cv.clip_y0)});
    const float bx1 = std::min({std::ceil(x1), w, static_cast<float>(cv.clip_x1)});
    const float by1 = std::min({std::ceil(y1), h, static_cast<float>(cv.clip_y1)});
    if (!(bx0 < bx1) || !(by0 < by1)) return;  // also NaN
    auto column_mask = [&](float x) {
        unsigned m = 0;
        for (std::size_t k = 0; k < kSamples.size(); ++k) {
            const float sx = x + 0.5f + kSamples[k][0] / 16.0f;
            if (sx >= x0 && sx < x1) m |= 1u << k;
        }
        return m;
    };
    // Samples lie 1/8 to 7/8 into the pixel: columns in [in0, in1) have all four inside.
    float in0 = bx0, in1 = bx1;
    while (in0 < bx1 && !(in0 + 0.125f >= x0)) in0 += 1.0f;
    while (in1 > in0 && !(in1 - 1.0f + 0.875f < x1)) in1 -= 1.0f;
    const int ix0 = static_cast<int>(bx0), ix1 = static_cast<int>(bx1);
    const int span0 = static_cast<int>(in0), span1 = static_cast<int>(in1);
    std::array<unsigned, 8> edge_masks{};  // a quad has one or two edge columns a side
    const bool few_edges = (span0 - ix0) + (ix1 - span1) <= static_cast<int>(edge_masks.size());
    if (few_edges) {
        std::size_t k = 0;
        for (int x = ix0; x < span0; ++x) edge_masks[k++] = column_mask(static_cast<float>(x));
        for (int x = span1; x < ix1; ++x) edge_masks[k++] = column_mask(static_cast<float>(x));
    }
    auto blend_one = [&](Rgbaf* row, int x, int covered) {
        if (covered == 0) return;
        Rgbaf c = colour;
        c[3] *= static_cast<float>(covered) / 4.0f;
        blend_span(row + x, 1, c);
    };
    for (float y = by0; y < by1; y += 1.0f) {
        // Samples lie 1/8 to 7/8 into the row (exactly, at these sizes): inner rows have all four.
        const bool inner = y + 0.125f >= y0 && y + 0.875f < y1;
        unsigned row_mask = inner ? 0xFu : 0u;
        for (std::size_t k = 0; !inner && k < kSamples.size(); ++k) {
            const float sy = y + 0.5f + kSamples[k][1] / 16.0f;
            if (sy >= y0 && sy < y1) row_mask |= 1u << k;
        }
        if (row_mask == 0) continue;
        Rgbaf* row = cv.row(static_cast<int>(y));
        std::size_t k = 0;
        auto edge = [&](int x) {
            const unsigned m = few_edges ? edge_masks[k++] : column_mask(static_cast<float>(x));
            blend_one(row, x, kSampleCount[m & row_mask]);
        };
        for (int x = ix0; x < span0; ++x) edge(x);
        if (span1 > span0) {
            Rgbaf c = colour;
            c[3] *= static_cast<float>(kSampleCount[row_mask]) / 4.0f;
            fill_span(row + span0, span1 - span0, c);
        }
        for (int x = span1; x < ix1; ++x) edge(x);
    }
}

// The six vertices top-left, top-right, bottom-right, top-left, bottom-right, bottom-left of one
// axis-aligned rectangle, in one colour.
bool is_quad(std::span<const ListVertex> v) {
    auto same = [](const ListVertex& a, const ListVertex& b) {
        return a.x == b.x && a.y == b.y && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    return same(v[0], v[3]) && same(v[2], v[4]) && v[0].y == v[1].y && v[1].x == v[2].x && v[2].y == v[5].y &&
           v[5].x == v[0].x && same(v[0], ListVertex{v[0].x, v[0].y, v[1].r, v[1].g, v[1].b, v[1].a}) &&
           same(v[5], ListVertex{v[5].x, v[5].y, v[0].r, v[0].g, v[0].b, v[0].a});
}

// A list's target: the canvas with its scissor, and the vertices' mapping to pixels.
struct ListTarget {
    Canvas cv;
    ListUniform u;
    Viewport vp;
    float clip_left = 0.0f, clip_right = 0.0f, clip_top = 0.0f, clip_bottom = 0.0f;
    bool empty = false;

    ListTarget(FloatImage& target, const ListUniform& uniform, const Viewport& viewport, const RowBand& band)
        : cv{target}, u(uniform), vp(viewport) {
        cv.first_row = static_cast<int>(band.first_row);
        if (band.picture_height > 0) cv.height = static_cast<int>(band.picture_height);
        const auto width = static_cast<float>(cv.width), height = static_cast<float>(cv.height);
        if (!(vp.width > 0.0f && vp.height > 0.0f)) vp = {0.0f, 0.0f, width, height};
        cv.clip_x0 = static_cast<int>(std::floor(std::max(vp.x, 0.0f)));
        cv.clip_y0 = static_cast<int>(std::floor(std::max(vp.y, 0.0f)));
        cv.clip_x1 = static_cast<int>(std::ceil(std::min(vp.x + vp.width, width)));
        cv.clip_y1 = static_cast<int>(std::ceil(std::min(vp.y + vp.height, height)));
        cv.clip_y0 = std::max(cv.clip_y0, cv.first_row);
        cv.clip_y1 = std::min(cv.clip_y1, cv.first_row + static_cast<int>(target.height));
        empty = cv.clip_x0 >= cv.clip_x1 || cv.clip_y0 >= cv.clip_y1;
        // One pixel of slack: a fragment is found by the column or row centre a line crosses.
        clip_left = static_cast<float>(cv.clip_x0) - 1.0f;
        clip_right = static_cast<float>(cv.clip_x1) + 1.0f;
        clip_top = static_cast<float>(cv.clip_y0) - 1.0f;
        clip_bottom = static_cast<float>(cv.clip_y1) + 1.0f;
    }
    float py(const ListVertex& v) const { return vp.y + (1.0f - (v.y * u.y_scale + u.y_offset)) * 0.5f * vp.height; }
    std::array<float, 2> px(const ListVertex& v) const {
        const float cx = (v.x - u.offset) * u.zoom;
        return {vp.x + (cx + 1.0f) * 0.5f * vp.width, py(v)};
    }
    void line(const ListVertex& from, const ListVertex& to) {
        // Above or below first: in a band of rows that rules out most lines.
        const float ay = py(from), by = py(to);
        if ((ay < clip_top && by < clip_top) || (ay > clip_bottom && by > clip_bottom)) return;
        const auto a = px(from);
        const auto b = px(to);
        // Wholly beside the viewport: no fragment (most of a zoomed track lies there).
        if ((a[0] < clip_left && b[0] < clip_left) || (a[0] > clip_right && b[0] > clip_right) ||
            (a[1] < clip_top && b[1] < clip_top) || (a[1] > clip_bottom && b[1] > clip_bottom))
            return;
        const Rgbaf c{from.r, from.g, from.b, from.a};
        draw_line(cv, a[0], a[1], b[0], b[1], [&](float) { return c; });
    }
};

}  // namespace

void draw_list(FloatImage& target, Primitive primitive, std::span<const ListVertex> vertices, const ListUniform& u,
               const Viewport& viewport, const RowBand& band) {
    ListTarget t(target, u, viewport, band);
    if (t.empty) return;
    if (primitive == Primitive::Lines) {
        for (std::size_t i = 0; i + 1 < vertices.size(); i += 2) t.line(vertices[i], vertices[i + 1]);
    } else {
        for (std::size_t i = 0; i + 2 < vertices.size(); i += 3) {
            const bool six = i % 6 == 0 && i + 6 <= vertices.size();
            // Wholly above or below the scissor (a band holds few of a frame's rectangles).
            const std::size_t group = six ? 6 : 3;
            bool above = true, below = true;
            for (std::size_t k = i; k < i + group; ++k) {
                const float y = t.py(vertices[k]);
                above = above && y < t.clip_top;
                below = below && y > t.clip_bottom;
            }
            if (above || below) {
                i += group - 3;
                continue;
            }
            if (six && is_quad(vertices.subspan(i, 6))) {
                const auto a = t.px(vertices[i]), c = t.px(vertices[i + 2]);
                const auto& v = vertices[i];
                fill_quad(t.cv, a[0], a[1], c[0], c[1], Rgbaf{v.r, v.g, v.b, v.a});
                i += 3;
                continue;
            }
            const auto a = t.px(vertices[i]), b = t.px(vertices[i + 1]), c = t.px(vertices[i + 2]);
            const auto& v = vertices[i];
            fill_triangle(t.cv, {a[0], a[1], b[0], b[1], c[0], c[1]}, Rgbaf{v.r, v.g, v.b, v.a});
        }
    }
}

void draw_lines(FloatImage& target, std::span<const ListVertex> vertices, std::span<const std::uint32_t> firsts,
                const ListUniform& u, const Viewport& viewport, const RowBand& band) {
    ListTarget t(target, u, viewport, band);
    if (t.empty) return;
    for (const std::uint32_t i : firsts)
        if (std::size_t{i} + 1 < vertices.size()) t.line(vertices[i], vertices[i + 1]);
}

}  // namespace nv::waveform
