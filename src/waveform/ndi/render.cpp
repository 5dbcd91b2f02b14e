#include "waveform/ndi/render.h"

#include <algorithm>
#include <cmath>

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
    std::uint8_t operator()(float v) const {
        v = std::clamp(v, 0.0f, 1.0f);
        return bytes[static_cast<std::size_t>(v * kSize + 0.5f)];
    }
};

void encode(const FloatImage& img, std::span<std::uint8_t> out) {
    static const EncodeTable table;
    for (std::size_t i = 0; i < img.px.size(); ++i) {
        const auto& p = img.px[i];
        std::uint8_t* d = out.data() + i * 4;
        if (p[3] == 0.0f && p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) {
            d[0] = d[1] = d[2] = d[3] = 0;
            continue;
        }
        d[0] = table(p[0]);
        d[1] = table(p[1]);
        d[2] = table(p[2]);
        d[3] = static_cast<std::uint8_t>(std::clamp(p[3], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

void draw_deck(const NdiDeck& d, const ListUniform& u, const Viewport& vp, FloatImage& img) {
    draw_list(img, Primitive::Lines, d.waveform_vertices, u, vp);
    draw_list(img, Primitive::Lines, d.beatgrid_vertices, u, vp);
    draw_list(img, Primitive::Lines, d.cue_vertices, u, vp);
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
                if (cue.name.empty()) continue;
                const float x =
                    ((w.track_x(cue.time) - centre) * r.deck_zoom[i] + 1.0f) * m.panel_width * 0.5f + m.margin;
                if (x < m.margin - 200.0f || x > m.x_r) continue;
                std::size_t chars = 0;
                for (unsigned char ch : cue.name)
                    if ((ch & 0xC0) != 0x80) ++chars;
                chars = std::min<std::size_t>(chars, 24);
                const float lw = std::min(static_cast<float>(chars) * 6.3f + 8.0f, m.panel_width);
                const float left = std::min(m.x_r - lw, std::max(m.margin, x));
                const Colour c = cue.hotcue ? Colour{0.34f, 0.85f, 0.34f, 0.9f} : Colour{0.85f, 0.34f, 0.34f, 0.9f};
                push_rect(out.overlays, W, H, left, y0, left + lw, y0 + 14.65f, c);
            }
        }
    }
}

void render_frame(NdiRenderState& r, FloatImage& img, FullLayout& layout, std::span<std::uint8_t> rgba) {
    smooth_positions(r);
    if (img.width != r.width || img.height != r.height) img = FloatImage(r.width, r.height);
    std::fill(img.px.begin(), img.px.end(), Rgbaf{});
    const std::size_t n = std::clamp<std::size_t>(r.deck_count, 1, kDecks);
    if (r.full_ui) {
        build_full_layout(r, layout);
        draw_list(img, Primitive::Triangles, layout.rects);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& d = r.decks[i];
        if (!d.waveform || d.waveform_vertices.empty()) continue;
        const float offset = d.waveform->track_x(r.shown_position[i]);
        if (r.full_ui) {
            const auto& vp = layout.viewports[i];
            if (!(vp.width > 0 && vp.height > 0)) continue;
            draw_deck(d, {offset, r.deck_zoom[i], 0.0f, 0.9f}, vp, img);
        } else {
            draw_deck(d, plain_row_uniform(i, n, offset, r.deck_zoom[i]), {}, img);
        }
    }
    if (r.full_ui) draw_list(img, Primitive::Triangles, layout.overlays);
    if (rgba.size() == img.px.size() * 4) encode(img, rgba);
}

}  // namespace nv::waveform::ndi
