#include "waveform/ndi/layout_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "core/log.h"
#include "core/utf8.h"
#include "waveform/ndi/output.h"
#include "waveform/ndi/sender_thread.h"

namespace nv::waveform::ndi {

namespace {

constexpr std::size_t kLabelChars = 24;
constexpr std::size_t kMaxDeckText = 4096;      // bytes of a title or artist worth laying out
constexpr std::uint32_t kMaxLabels = 1u << 16;  // per deck
constexpr std::size_t kMaxSlots = 4096;
constexpr TextColour kValueColour{210, 210, 210, 255};
constexpr TextColour kTitleColour{230, 230, 230, 255};
constexpr TextColour kLabelColour{20, 20, 20, 255};
constexpr float kTitleLine = 1.15f * 15.0f;

std::uint32_t area_key(std::size_t deck, TextRole role, std::uint32_t cue = 0) {
    return static_cast<std::uint32_t>(deck) << 24 | static_cast<std::uint32_t>(role) << 20 | cue;
}

TextArea& add_area(TextAreas& out, std::uint32_t key, TextRole role, TextStyle style, TextColour colour, float left,
                   float top, float width, float height) {
    TextArea& a = out.add();
    a.key = key;
    a.role = role;
    a.text.clear();
    a.style = style;
    a.colour = colour;
    a.left = left;
    a.top = top;
    a.width = width;
    a.height = height;
    return a;
}

std::string_view deck_text(const std::string& s) { return core::utf8_first_bytes(s, kMaxDeckText); }

}  // namespace

TextArea& TextAreas::add() {
    if (count == items.size()) items.emplace_back();
    return items[count++];
}

std::optional<CueLabelBox> cue_label_box(const LayoutMetrics& m, float x, std::string_view name) {
    if (name.empty() || !(x >= m.margin - 200.0f) || x > m.x_r) return std::nullopt;
    CueLabelBox box;
    box.text = core::utf8_first_chars(name, kLabelChars);
    std::size_t chars = 0;
    for (char ch : box.text)
        if (!core::is_utf8_continuation(ch)) ++chars;
    box.width = std::min(static_cast<float>(chars) * 6.3f + 8.0f, m.panel_width);
    box.left = std::min(m.x_r - box.width, std::max(m.margin, x));
    return box;
}

void append_tempo(std::string& out, float bpm) {
    if (!std::isfinite(bpm)) bpm = 0.0f;
    fmt::format_to(std::back_inserter(out), "{:.2f}", bpm);
}

void build_text_areas(const NdiRenderState& r, TextAreas& out) {
    out.count = 0;
    const float W = static_cast<float>(r.width), H = static_cast<float>(r.height);
    const std::size_t n = std::clamp<std::size_t>(r.deck_count, 1, kDecks);
    const LayoutMetrics m = layout_metrics(W, H, n);
    const TextStyle label{FontFamily::SansSerif, 11.0f, TextAlign::Left};
    const TextStyle tempo{FontFamily::SansSerif, 20.0f, TextAlign::Left};
    const TextStyle time{FontFamily::SevenSegment, 26.0f, TextAlign::Right};
    const TextStyle title{FontFamily::SansSerif, 15.0f, TextAlign::Left};
    const TextStyle secondary{FontFamily::SevenSegment, 20.0f, TextAlign::Right};
    for (std::size_t i = 0; i < n; ++i) {
        const auto& d = r.decks[i];
        const auto& o = r.deck_overlay[i];
        const float y0 = static_cast<float>(i) * m.row_height + 0.05f * m.row_height;
        const float ph = 0.9f * m.row_height;

        if (d.waveform && d.waveform->placeable() && !d.cues.empty()) {
            const auto& w = *d.waveform;
            const float centre = w.track_x(r.shown_position[i]);
            const std::uint32_t labels = static_cast<std::uint32_t>(std::min<std::size_t>(d.cues.size(), kMaxLabels));
            for (std::uint32_t c = 0; c < labels; ++c) {
                const auto& cue = d.cues[c];
                const float x =
                    ((w.track_x(cue.time) - centre) * r.deck_zoom[i] + 1.0f) * m.panel_width * 0.5f + m.margin;
                const auto box = cue_label_box(m, x, cue.name);
                if (!box) continue;
                add_area(out, area_key(i, TextRole::CueLabel, c), TextRole::CueLabel, label, kLabelColour,
                         box->left + 4.0f, y0 + 1.0f, box->width - 6.0f, 14.65f)
                    .text.assign(box->text);
            }
        }

        append_tempo(add_area(out, area_key(i, TextRole::Tempo), TextRole::Tempo, tempo, kValueColour,
                              m.x_r + 0.12f * m.content_width, y0 + 33.0f, 0.09f * m.content_width, 30.0f)
                         .text,
                     o.bpm);
        add_area(out, area_key(i, TextRole::Time), TextRole::Time, time, kValueColour, m.x_text, y0 + 30.0f,
                 m.text_width, 34.0f)
            .text.assign(o.time_text);

        const float top = y0 + 70.0f;
        const float lines = std::max(std::floor((ph - 110.0f) / kTitleLine), 1.0f);
        const std::string_view t = deck_text(o.title), a = deck_text(o.artist);
        if (lines >= 4.0f) {
            const float artist_top = std::max(top, y0 + ph - 76.5f);
            const float title_height =
                std::floor(std::max(artist_top - 6.0f - top, kTitleLine) / kTitleLine) * kTitleLine + 2.0f;
            auto& tt = add_area(out, area_key(i, TextRole::Title), TextRole::Title, title, kTitleColour, m.x_text, top,
                                m.text_width, title_height)
                           .text;
            tt.append("Track:\n").append(t);
            auto& at = add_area(out, area_key(i, TextRole::Artist), TextRole::Artist, title, kTitleColour, m.x_text,
                                artist_top, m.text_width, 36.5f)
                           .text;
            at.append("Artist:\n").append(a);
        } else {
            auto& s = add_area(out, area_key(i, TextRole::Title), TextRole::Title, title, kTitleColour, m.x_text, top,
                               m.text_width, lines * kTitleLine + 2.0f)
                          .text;
            if (!t.empty() && !a.empty())
                s.append(t).append(lines >= 2.0f ? "\n" : " \u2014 ").append(a);
            else
                s.append(t.empty() ? a : t);
        }

        add_area(out, area_key(i, TextRole::SecondaryTime), TextRole::SecondaryTime, secondary, kValueColour, m.x_text,
                 y0 + ph - 34.0f, m.text_width, 30.0f)
            .text.assign(o.secondary_time_text);
    }
}

bool LayoutText::prepare(const NdiRenderState& r) {
    if (failed_) return false;
    if (!engine_) {
        auto engine = TextEngine::create();
        if (!engine) {
            log::error(kLogTarget, "NDI text prepare failed: {}", engine.error());
            failed_ = true;
            return false;
        }
        engine_.emplace(std::move(*engine));
    }
    build_text_areas(r, areas_);
    if (slots_.size() > kMaxSlots) slots_.clear();
    drawn_.clear();
    for (const auto& a : areas_.view()) {
        Slot& s = slots_[a.key];
        if (s.text != a.text || s.style != a.style || s.width != a.width || s.height != a.height) {
            engine_->layout(a.text, a.style, a.width, a.height, s.shaped);
            s.text = a.text;
            s.style = a.style;
            s.width = a.width;
            s.height = a.height;
        }
        drawn_.push_back(&s);
    }
    return true;
}

void LayoutText::draw(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                      std::uint32_t first_row) {
    if (!engine_ || width == 0) return;
    // Areas wholly above or below these rows are passed over before their glyphs are looked at.
    const float top = static_cast<float>(first_row) - 1.0f;
    const float bottom =
        static_cast<float>(first_row) + static_cast<float>(rgba.size() / (std::size_t{width} * 4)) + 1.0f;
    const auto areas = areas_.view();
    for (std::size_t k = 0; k < areas.size(); ++k) {
        const auto& a = areas[k];
        if (a.top + a.height < top || a.top > bottom) continue;
        engine_->draw(drawn_[k]->shaped, a.left, a.top, a.width, a.height, a.colour, rgba, width, height, first_row);
    }
}

LayoutText* prepare_layout_text(NdiRenderState& r) {
    if (!r.full_ui) return nullptr;
    if (!r.text) r.text = std::make_shared<LayoutText>();
    return r.text->prepare(r) ? r.text.get() : nullptr;
}

}  // namespace nv::waveform::ndi
