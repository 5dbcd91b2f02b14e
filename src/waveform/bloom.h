#pragma once
// The glow on the CPU: quarter-size downsample of the bright parts, a 13-tap Gaussian blur run
// twice each way, and the composite onto the sharp scene. The view's effect chain runs the same
// passes, so cpu_raster can stand in for it.
#include <array>
#include <cstdint>
#include <vector>

namespace nv::waveform {

using Rgbaf = std::array<float, 4>;

struct FloatImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgbaf> px;  // rows from the top

    FloatImage() = default;
    FloatImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), px(std::size_t{w} * h, Rgbaf{}) {}
    // The new size, keeping the buffer where it is large enough; the pixels are left as they are.
    void resize(std::uint32_t w, std::uint32_t h) {
        width = w;
        height = h;
        px.resize(std::size_t{w} * h);
    }
    Rgbaf& at(std::uint32_t x, std::uint32_t y) { return px[std::size_t{y} * width + x]; }
    const Rgbaf& at(std::uint32_t x, std::uint32_t y) const { return px[std::size_t{y} * width + x]; }
    // Bilinear sample at texture coordinates (0..1 across), clamped to the edge.
    Rgbaf sample(float u, float v) const;
};

inline constexpr std::array<float, 7> kBlurWeights{0.1964f, 0.1748f, 0.1225f, 0.0675f, 0.0293f, 0.0100f, 0.0027f};

// max(1, size / 4) each way.
std::uint32_t bloom_size(std::uint32_t size);

FloatImage bloom_downsample(const FloatImage& scene);
FloatImage bloom_blur(const FloatImage& in, bool horizontal);
// o.rgb + 1.5 b.rgb, alpha clamp(max(o.a, 1.5 b.a), 0, 1).
FloatImage bloom_composite(const FloatImage& scene, const FloatImage& bloom);
// The whole chain: downsample, blur H, V, H, V, composite.
FloatImage apply_bloom(const FloatImage& scene);

// Where the chain works; kept between frames, it allocates nothing once the sizes hold.
struct BloomScratch {
    FloatImage small;
    FloatImage pass;
    struct Tap {
        std::uint32_t i0 = 0, i1 = 0;
        float t = 0.0f;
    };
    std::vector<Tap> columns, rows;
    std::vector<Rgbaf> stepped;  // the composite's two bloom rows, stepped along to the picture's columns
    std::array<std::uint32_t, 2> held{UINT32_MAX, UINT32_MAX};  // the bloom rows `stepped` holds
};
// The same chain into `out` (not `scene`); `clamp_colour` clamps its colour to 0..1 as well.
void apply_bloom(const FloatImage& scene, BloomScratch& scratch, FloatImage& out, bool clamp_colour);
// The same in two steps, for a picture converted a band of rows at a time: the blurred bright parts
// (in scratch.small), then the composite's rows from `first` on into `out`, a band out.height rows
// high (the bands in order from row 0), the scene's rows left transparent as they are read.
void bloom_blurred(const FloatImage& scene, BloomScratch& scratch);
void bloom_composite_rows(FloatImage& scene, BloomScratch& scratch, std::uint32_t first, FloatImage& out,
                          bool clamp_colour);

}  // namespace nv::waveform
