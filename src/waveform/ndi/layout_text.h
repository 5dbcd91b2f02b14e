#pragma once
// The texts of the full monitor layout: each deck's cue labels, tempo, times, title and artist in
// their areas. An area is laid out again only when its text or size changes; the frame's text is
// drawn last, over the finished picture. The plain layout has no text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "waveform/ndi/render.h"
#include "waveform/ndi/text.h"

namespace nv::waveform::ndi {

struct NdiRenderState;

enum class TextRole : std::uint8_t { CueLabel, Tempo, Time, Title, Artist, SecondaryTime };

struct TextArea {
    std::uint32_t key = 0;  // deck, role and cue: the same area keeps its layout between frames
    TextRole role = TextRole::Tempo;
    std::string text;
    TextStyle style;
    TextColour colour;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};

// A frame's areas; their strings keep their storage from frame to frame.
struct TextAreas {
    std::vector<TextArea> items;
    std::size_t count = 0;

    TextArea& add();
    std::span<const TextArea> view() const { return {items.data(), count}; }
};

// A cue label's box in the waveform panel for a cue at `x` pixels: its first 24 characters,
// 6.3 pixels each plus 8, kept inside the panel; none once the cue is 200 pixels left of the panel
// or right of it.
struct CueLabelBox {
    float left = 0.0f;
    float width = 0.0f;
    std::string_view text;
};
std::optional<CueLabelBox> cue_label_box(const LayoutMetrics& m, float x, std::string_view name);

// The tempo with two decimals; "0.00" when it is not finite.
void append_tempo(std::string& out, float bpm);

void build_text_areas(const NdiRenderState& r, TextAreas& out);

// The fonts are loaded on first use; when that fails the frames go on without text and the
// failure is logged once.
class LayoutText {
public:
    // The frame's areas, laid out again where they changed; false when there are no fonts.
    bool prepare(const NdiRenderState& r);
    // The prepared areas over whole rows of the finished RGBA8 frame from `first_row` on: a frame
    // drawn a band at a time gets the same pixels.
    void draw(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t first_row = 0);
    const TextAreas& areas() const { return areas_; }

private:
    struct Slot {
        std::string text;
        TextStyle style;
        float width = -1.0f, height = -1.0f;
        ShapedText shaped;
    };
    std::optional<TextEngine> engine_;
    bool failed_ = false;
    TextAreas areas_;
    std::unordered_map<std::uint32_t, Slot> slots_;
    std::vector<const Slot*> drawn_;  // each area's slot, this frame
};

// The full layout's texts for this frame, to draw over its finished RGBA8 rows; none for the
// plain layout or without fonts.
LayoutText* prepare_layout_text(NdiRenderState& r);

}  // namespace nv::waveform::ndi
