#include "waveform/ndi/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "waveform/ndi/layout_text.h"
#include "waveform/ndi/sender_thread.h"

namespace nv::waveform::ndi {

namespace {

struct Colour {
    float r, g, b, a;
};

// 8-bit sRGB to the linear value a vertex holds.
Colour srgb8(int r, int g, int b, float a = 1.0f) {
    return {srgb_to_linear(r / 255.0f), srgb_to_linear(g / 255.0f), srgb_to_linear(b / 255.0f), a};
}

// Two triangles in pixels, stored in clip space.
void push_rect(std::vector<ListVertex>& out, float w, float h, float x0, float y0, float x1, float y1, Colour c) {
    auto v = [&](float x, float y) { return ListVertex{x / w * 2.0f - 1.0f, 1.0f - y / h * 2.0f, c.r, c.g, c.b, c.a}; };
    out.push_back(v(x0, y0));
    out.push_back(v(x1, y0));
    out.push_back(v(x1, y1));
    out.push_back(v(x0, y0));
    out.push_back(v(x1, y1));
    out.push_back(v(x0, y1));
}

// Linear 0..1 to the sRGB byte, through a table: the conversion runs for every pixel.
struct EncodeTable {
    static constexpr int kSize = 4096;
    std::array<std::uint8_t, kSize + 1> bytes{};
    EncodeTable() {
        for (int i = 0; i <= kSize; ++i)
            bytes[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::lround(srgb_encode(static_cast<float>(i) / kSize) * 255.0f));
    }
    // NaN (never drawn) counts as 0.
    static float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
    std::uint32_t operator()(const Rgbaf& p) const {
#if defined(__SSE2__) && defined(__x86_64__)
        // The same clamp, scale and truncation in one register (max gives 0 for NaN).
        const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p.data()), _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128 scale =
            _mm_setr_ps(static_cast<float>(kSize), static_cast<float>(kSize), static_cast<float>(kSize), 255.0f);
        // The four results fit 16 bits: one move brings them to a register (no trip through memory).
        const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), _mm_set1_ps(0.5f)));
        const auto x = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packs_epi32(i, i)));
        return bytes[x & 0xFFFF] | std::uint32_t{bytes[(x >> 16) & 0xFFFF]} << 8 |
               std::uint32_t{bytes[(x >> 32) & 0xFFFF]} << 16 | static_cast<std::uint32_t>(x >> 48) << 24;
#else
        const std::uint8_t d[4] = {bytes[static_cast<std::size_t>(unit(p[0]) * kSize + 0.5f)],
                                   bytes[static_cast<std::size_t>(unit(p[1]) * kSize + 0.5f)],
                                   bytes[static_cast<std::size_t>(unit(p[2]) * kSize + 0.5f)],
                                   static_cast<std::uint8_t>(unit(p[3]) * 255.0f + 0.5f)};
        std::uint32_t v;
        std::memcpy(&v, d, 4);
        return v;
#endif
    }
};

// Bit for bit, without a call.
bool same(const Rgbaf& a, const Rgbaf& b) {
    std::uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Four pixels at a time; four equal to the last one encoded (transparent rows, panels) reuse its
// bytes, so long runs cost no table look-ups and short ones no mispredicted branches. `stream`
// writes past the cache, for bytes nothing reads again soon.
void encode(std::span<const Rgbaf> px, std::uint8_t* out, bool stream) {
    static const EncodeTable table;
    Rgbaf last{};
    std::uint32_t last_bytes = table(last);
    std::size_t i = 0;
    for (; i + 4 <= px.size(); i += 4, out += 16) {
        const Rgbaf* p = px.data() + i;
        std::uint32_t v[4];
        if (same(p[0], last) & same(p[1], last) & same(p[2], last) & same(p[3], last)) {
            v[0] = v[1] = v[2] = v[3] = last_bytes;
        } else {
            for (int k = 0; k < 4; ++k) v[k] = table(p[k]);
            last = p[3];
            last_bytes = v[3];
        }
#if defined(__SSE2__)
        // Built in a register: four small stores read back as one would stall.
        const __m128i q = _mm_setr_epi32(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                         static_cast<int>(v[3]));
        if (stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out), q);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), q);
#else
        std::memcpy(out, v, 16);
#endif
    }
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#endif
    for (; i < px.size(); ++i, out += 4) {
        const std::uint32_t v = table(px[i]);
        std::memcpy(out, &v, 4);
    }
}

// The part of a deck's waveform list that can reach the viewport: the list holds six vertices
// an entry (its stroke and the two edges to the next entry), at x = 2 e / (entries - 1) - 1.
std::span<const ListVertex> visible_waveform(const NdiDeck& d, const ListUniform& u, float width) {
    const std::span<const ListVertex> all = d.waveform_vertices;
    const auto n = static_cast<std::size_t>(std::max(d.waveform->entries, 0));
    if (n < 2 || all.size() != 6 * n - 4 || !(u.zoom > 0.0f) || !std::isfinite(u.offset) || !std::isfinite(u.zoom))
        return all;
    // Slack each side: a twentieth of the view, eight pixels and two entries (draw_list culls the
    // rest exactly).
    const double half = (1.05 + 16.0 / std::max(width, 1.0f)) / static_cast<double>(u.zoom);
    const double per_x = static_cast<double>(n - 1) / 2.0;
    const double lo = std::floor((u.offset - half + 1.0) * per_x) - 2.0;
    const double hi = std::ceil((u.offset + half + 1.0) * per_x) + 2.0;
    const auto first = static_cast<std::size_t>(std::clamp(lo, 0.0, static_cast<double>(n)));
    const auto last = static_cast<std::size_t>(std::clamp(hi, 0.0, static_cast<double>(n)));
    if (first >= last) return {};
    return all.subspan(6 * first, std::min(all.size(), 6 * last) - 6 * first);
}

// A full-picture triangle list cut into at most 64 runs of whole rectangles, each with the rows
// its vertices reach: a band of rows draws only the runs that come near it, in order.
struct Runs {
    static constexpr std::size_t kMax = 64;
    std::size_t vertices = 0;  // a run's, a multiple of six
    std::size_t count = 0;
    std::array<std::array<float, 2>, kMax> rows{};
};

Runs cut_runs(std::span<const ListVertex> list, float height) {
    Runs r;
    const std::size_t groups = (list.size() + 5) / 6;
    r.vertices = 6 * std::max<std::size_t>(1, (groups + Runs::kMax - 1) / Runs::kMax);
    r.count = (list.size() + r.vertices - 1) / r.vertices;
    for (std::size_t k = 0; k < r.count; ++k) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (const auto& v : list.subspan(k * r.vertices, std::min(r.vertices, list.size() - k * r.vertices))) {
            const float y = (1.0f - v.y) * 0.5f * height;  // draw_list's row of the vertex
            if (!std::isfinite(y)) {
                lo = -std::numeric_limits<float>::infinity();
                hi = -lo;
                break;
            }
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        r.rows[k] = {lo, hi};
    }
    return r;
}

void draw_runs(FloatImage& img, std::span<const ListVertex> list, const Runs& runs, const RowBand& band) {
    const auto top = static_cast<float>(band.first_row), bottom = top + static_cast<float>(img.height);
    for (std::size_t k = 0; k < runs.count; ++k) {
        if (runs.rows[k][1] < top - 2.0f || runs.rows[k][0] > bottom + 2.0f) continue;
        const std::size_t first = k * runs.vertices;
        draw_list(img, Primitive::Triangles, list.subspan(first, std::min(runs.vertices, list.size() - first)), {}, {},
                  band);
    }
}

// A deck's lists as drawn: the waveform's visible part, the beat ticks and the cue lines.
struct DeckPass {
    std::array<std::span<const ListVertex>, 3> lists;
    ListUniform uniform;
    Viewport viewport;
};

// Counts, then fills, each band's lines of each list. A line goes to every band its rows reach,
// with draw_list's slack and more, inside the viewport's rows; to none when it lies wholly beside
// the viewport, to all the viewport's bands when its rows are unknown. draw_list still clips
// exactly: the sort only spares a band the lines that cannot reach it.
void sort_into_bands(std::span<const DeckPass> decks, std::uint32_t band_rows, std::uint32_t picture_width,
                     std::uint32_t picture_height, LineBins& bins) {
    const auto width = static_cast<float>(picture_width), height = static_cast<float>(picture_height);
    bins.bands = (picture_height + band_rows - 1) / band_rows;
    const std::size_t slots = decks.size() * 3 * bins.bands;
    bins.offsets.assign(slots + 1, 0);
    if (bins.bands == 0) return;
    const float last_band = static_cast<float>(bins.bands - 1), rows = static_cast<float>(band_rows);
    auto each = [&](auto&& visit) {
        for (std::size_t k = 0; k < decks.size(); ++k) {
            const auto& p = decks[k];
            const auto& u = p.uniform;
            Viewport vp = p.viewport;
            if (!(vp.width > 0.0f && vp.height > 0.0f)) vp = {0.0f, 0.0f, width, height};
            const float left = std::floor(std::max(vp.x, 0.0f)) - 2.0f;
            const float right = std::ceil(std::min(vp.x + vp.width, width)) + 2.0f;
            const float top = std::floor(std::max(vp.y, 0.0f)) - 2.0f;
            const float bottom = std::ceil(std::min(vp.y + vp.height, height)) + 2.0f;
            auto py = [&](const ListVertex& v) {
                return vp.y + (1.0f - (v.y * u.y_scale + u.y_offset)) * 0.5f * vp.height;
            };
            auto px = [&](const ListVertex& v) { return vp.x + ((v.x - u.offset) * u.zoom + 1.0f) * 0.5f * vp.width; };
            for (std::size_t j = 0; j < 3; ++j) {
                const auto list = p.lists[j];
                const std::size_t base = (k * 3 + j) * bins.bands;
                const std::size_t n = std::min<std::size_t>(list.size(), std::numeric_limits<std::uint32_t>::max());
                for (std::size_t i = 0; i + 1 < n; i += 2) {
                    const float ax = px(list[i]), bx = px(list[i + 1]);
                    if ((ax < left && bx < left) || (ax > right && bx > right)) continue;
                    const float ay = py(list[i]), by = py(list[i + 1]);
                    float lo = std::min(ay, by) - 2.0f, hi = std::max(ay, by) + 2.0f;
                    if (!std::isfinite(lo) || !std::isfinite(hi)) {
                        lo = top;
                        hi = bottom;
                    }
                    lo = std::max(lo, top);
                    hi = std::min(hi, bottom);
                    if (!(lo <= hi)) continue;
                    const auto first = static_cast<std::uint32_t>(std::clamp(std::floor(lo / rows), 0.0f, last_band));
                    const auto last = static_cast<std::uint32_t>(std::clamp(std::floor(hi / rows), 0.0f, last_band));
                    visit(base, first, last, static_cast<std::uint32_t>(i));
                }
            }
        }
    };
    each([&](std::size_t base, std::uint32_t first, std::uint32_t last, std::uint32_t) {
        for (std::uint32_t b = first; b <= last; ++b) ++bins.offsets[base + b + 1];
    });
    for (std::size_t k = 1; k <= slots; ++k) bins.offsets[k] += bins.offsets[k - 1];
    bins.firsts.resize(bins.offsets[slots]);
    bins.cursor.assign(bins.offsets.begin(), bins.offsets.end() - 1);
    each([&](std::size_t base, std::uint32_t first, std::uint32_t last, std::uint32_t i) {
        for (std::uint32_t b = first; b <= last; ++b) bins.firsts[bins.cursor[base + b]++] = i;
    });
}

}  // namespace

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

ListUniform plain_row_uniform(std::size_t i, std::size_t n, float offset, float zoom) {
    const float nf = static_cast<float>(std::max<std::size_t>(n, 1));
    return {offset, zoom, 1.0f - (2.0f * static_cast<float>(i) + 1.0f) / nf, 1.08f / nf};
}

void smooth_positions(NdiRenderState& r) {
    for (std::size_t i = 0; i < kDecks; ++i) {
        const double target = r.deck_position[i];
        double& shown = r.shown_position[i];
        if (!std::isfinite(shown) || std::abs(target - shown) > 1.0)
            shown = target;
        else
            shown += (target - shown) * 0.25;
    }
}

LayoutMetrics layout_metrics(float w, float h, std::size_t decks) {
    LayoutMetrics m{};
    m.row_height = h / static_cast<float>(std::max<std::size_t>(decks, 1));
    m.margin = 0.005f * w;
    m.content_width = 0.99f * w;
    m.panel_width = 0.7f * m.content_width;
    m.x_r = m.margin + m.panel_width;
    m.info_width = 0.3f * m.content_width;
    m.x_text = m.x_r + 20.0f;
    m.text_width = std::max(0.0f, m.x_r + m.info_width - 14.0f - m.x_text);
    m.playhead = m.margin + 0.35f * m.content_width;
    return m;
}

void build_full_layout(const NdiRenderState& r, FullLayout& out) {
    out.rects.clear();
    out.overlays.clear();
    out.viewports = {};
    const float W = static_cast<float>(r.width), H = static_cast<float>(r.height);
    const std::size_t n = std::clamp<std::size_t>(r.deck_count, 1, kDecks);
    const LayoutMetrics m = layout_metrics(W, H, n);
    const Colour black{0, 0, 0, 1};
    for (std::size_t i = 0; i < n; ++i) {
        const auto& d = r.decks[i];
        const auto& o = r.deck_overlay[i];
        const float top = static_cast<float>(i) * m.row_height;
        const float y0 = top + 0.05f * m.row_height;
        const float ph = 0.9f * m.row_height;
        push_rect(out.rects, W, H, 0, top, W, top + m.row_height, srgb8(30, 30, 30));
        push_rect(out.rects, W, H, m.margin, y0, m.x_r, y0 + ph, black);
        push_rect(out.rects, W, H, m.x_r, y0, m.margin + m.content_width, y0 + ph,
                  o.is_live ? srgb8(60, 95, 60) : srgb8(50, 50, 50));
        push_rect(out.rects, W, H, m.x_text, y0 + 8, m.x_text + m.text_width, y0 + 26, black);
        if (m.text_width > 0 && !d.overview.empty()) {
            const float bw = m.text_width / static_cast<float>(d.overview.size());
            const float c = y0 + 17.0f;
            for (std::size_t j = 0; j < d.overview.size(); ++j) {
                const auto& b = d.overview[j];
                auto q = [](float v) {
                    return static_cast<int>(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f));
                };
                const float x = m.x_text + static_cast<float>(j) * bw;
                const float bt = c - 8.28f * b.top;
                push_rect(out.rects, W, H, x, bt, x + bw, bt + std::max(8.28f * (b.top - b.bottom), 1.0f),
                          srgb8(q(b.r), q(b.g), q(b.b)));
            }
        }
        const bool placeable = d.waveform && d.waveform->placeable();
        if (placeable) {
            const auto& w = *d.waveform;
            const double p = std::clamp(
                static_cast<double>(w.entries_per_second()) * r.shown_position[i] / static_cast<double>(w.entries - 1),
                0.0, 1.0);
            push_rect(out.overlays, W, H, m.x_text, y0 + 8, m.x_text + static_cast<float>(p) * m.text_width, y0 + 26,
                      {0, 0, 0, 0.5f});
        }
        for (int k = 1; k <= 4; ++k) {
            const float bx = m.x_text + static_cast<float>(k - 1) * 31.25f;
            push_rect(out.rects, W, H, bx, y0 + 38, bx + 26.25f, y0 + 48,
                      o.state == k ? srgb8(10, 100, 255) : srgb8(150, 150, 150));
        }
        out.viewports[i] = {m.margin, y0, m.panel_width, ph};
        push_rect(out.overlays, W, H, m.playhead - 1, y0, m.playhead + 1, y0 + ph, {1, 1, 1, 0.85f});
        if (placeable) {
            const auto& w = *d.waveform;
            const float centre = w.track_x(r.shown_position[i]);
            for (const auto& cue : d.cues) {
                const float x =
                    ((w.track_x(cue.time) - centre) * r.deck_zoom[i] + 1.0f) * m.panel_width * 0.5f + m.margin;
                const auto box = cue_label_box(m, x, cue.name);
                if (!box) continue;
                const Colour c = cue.hotcue ? Colour{0.34f, 0.85f, 0.34f, 0.9f} : Colour{0.85f, 0.34f, 0.34f, 0.9f};
                push_rect(out.overlays, W, H, box->left, y0, box->left + box->width, y0 + 14.65f, c);
            }
        }
    }
}

bool render_frame(NdiRenderState& r, FrameScratch& scratch, NdiPixelMode mode, std::span<std::uint8_t> out) {
    const std::size_t row_bytes = std::size_t{r.width} * 4;
    if (out.size() != std::size_t{r.width} * r.height * bytes_per_pixel(mode)) return false;
    smooth_positions(r);
    const std::size_t n = std::clamp<std::size_t>(r.deck_count, 1, kDecks);
    FullLayout& layout = scratch.layout;
    FloatImage& img = scratch.band;
    if (r.full_ui) build_full_layout(r, layout);
    const auto height = static_cast<float>(r.height);
    std::array<DeckPass, kDecks> decks{};
    std::size_t deck_passes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& d = r.decks[i];
        if (!d.waveform || d.waveform_vertices.empty()) continue;
        const float offset = d.waveform->track_x(r.shown_position[i]);
        DeckPass p;
        if (r.full_ui) {
            p.viewport = layout.viewports[i];
            if (!(p.viewport.width > 0 && p.viewport.height > 0)) continue;
            p.uniform = {offset, r.deck_zoom[i], 0.0f, 0.9f};
        } else {
            p.uniform = plain_row_uniform(i, n, offset, r.deck_zoom[i]);
        }
        p.lists = {visible_waveform(d, p.uniform, r.full_ui ? p.viewport.width : static_cast<float>(r.width)),
                   d.beatgrid_vertices, d.cue_vertices};
        decks[deck_passes++] = p;
    }
    Runs rect_runs, overlay_runs;
    if (r.full_ui) {
        rect_runs = cut_runs(layout.rects, height);
        overlay_runs = cut_runs(layout.overlays, height);
    }
    LayoutText* text = prepare_layout_text(r);
    // The float picture is drawn, encoded, given its text and converted a band of rows at a time,
    // so it stays in the cache. RGBA8 frames are encoded in place, streamed past the cache: only
    // the text reads a few of their bytes again.
    constexpr std::uint32_t kBandRows = 16;
    LineBins& bins = scratch.bins;
    sort_into_bands(std::span(decks).first(deck_passes), kBandRows, r.width, r.height, bins);
    const bool in_place = mode == NdiPixelMode::Rgba;
    if (!in_place) scratch.encoded.resize(kBandRows * row_bytes);
    for (std::uint32_t top = 0; top < r.height; top += kBandRows) {
        const std::uint32_t rows = std::min(kBandRows, r.height - top);
        img.width = r.width;
        img.height = rows;
        img.px.resize(std::size_t{r.width} * rows);
        std::memset(static_cast<void*>(img.px.data()), 0, img.px.size() * sizeof(Rgbaf));
        const RowBand band{top, r.height};
        if (r.full_ui) draw_runs(img, layout.rects, rect_runs, band);
        for (std::size_t k = 0; k < deck_passes; ++k)
            for (std::size_t j = 0; j < 3; ++j) {
                const auto lines = bins.lines(k * 3 + j, top / kBandRows);
                if (!lines.empty())
                    draw_lines(img, decks[k].lists[j], lines, decks[k].uniform, decks[k].viewport, band);
            }
        if (r.full_ui) draw_runs(img, layout.overlays, overlay_runs, band);
        std::uint8_t* bytes = in_place ? out.data() + std::size_t{top} * row_bytes : scratch.encoded.data();
        encode(img.px, bytes, in_place);
        if (text) text->draw({bytes, rows * row_bytes}, r.width, r.height, top);
        if (!in_place) convert_rows(mode, bytes, r.width, r.height, top, rows, out.data());
    }
    return true;
}

}  // namespace nv::waveform::ndi
