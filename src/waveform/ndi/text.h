#pragma once
// Text for the NDI frames on the CPU: the system's sans-serif (found by fontconfig, with fallback
// faces for characters it lacks) and the built-in seven-segment face, shaped with HarfBuzz,
// rasterised once per glyph with FreeType and blended into the sRGB-encoded, premultiplied RGBA8
// frame in linear light, as the rest of the frame is drawn.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::waveform::ndi {

enum class FontFamily : std::uint8_t { SansSerif, SevenSegment };
enum class TextAlign : std::uint8_t { Left, Right };

// 8-bit sRGB with straight alpha.
struct TextColour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct TextStyle {
    FontFamily family = FontFamily::SansSerif;
    float size = 16.0f;  // pixels; a line is 1.15 x size high
    TextAlign align = TextAlign::Left;
    bool operator==(const TextStyle&) const = default;
};

// One glyph relative to its area's top-left corner: x at the pen, y at the baseline.
struct PlacedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t face = 0;  // the engine's sized face
    float x = 0.0f;
    float y = 0.0f;
};

// Text laid out for an area: whole lines only; areas two or more lines high wrap at spaces.
struct ShapedText {
    std::vector<PlacedGlyph> glyphs;
};

class TextEngine {
public:
    // Loads the sans-serif face and the seven-segment face; fails with a readable reason.
    static std::expected<TextEngine, std::string> create();
    TextEngine(TextEngine&&) noexcept;
    TextEngine& operator=(TextEngine&&) noexcept;
    ~TextEngine();

    // Lays `text` out in an area of `width` x `height` pixels; `out` keeps its storage.
    void layout(std::string_view text, const TextStyle& style, float width, float height, ShapedText& out);

    // Blends the laid-out text at (left, top), clipped to the area's pixels (floor of the corner,
    // ceiling of the far corner) and to the frame. Glyphs are rasterised on first use and kept.
    // `rgba` holds whole rows of the frame from `first_row` on (a band of it, or all of it).
    void draw(const ShapedText& text, float left, float top, float width, float height, TextColour colour,
              std::span<std::uint8_t> rgba, std::uint32_t frame_width, std::uint32_t frame_height,
              std::uint32_t first_row = 0);

private:
    struct Impl;
    explicit TextEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nv::waveform::ndi
