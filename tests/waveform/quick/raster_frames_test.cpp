// The software scene graph's frames: cpu_raster's picture as the image node's words, drawn a band
// of rows at a time into buffers kept from frame to frame.
#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"
#include "waveform/bank.h"
#include "waveform/cpu_raster.h"
#include "waveform/quick/test_track.h"

namespace nv::waveform {
namespace {

struct Case {
    const char* name;
    std::uint32_t width, height;  // heights that leave a short last band among them
    float zoom;                   // far out: one line a column; close in: the level's own lines
    bool static_mode, loop, glow;
};

std::vector<std::uint32_t> words_of(const FloatImage& img) {
    std::vector<std::uint32_t> w(std::size_t{img.width} * img.height);
    to_argb32_premultiplied(img, w.data(), img.width);
    return w;
}

// Every frame equals the whole picture's conversion, also when the buffers come from a frame of
// another size, mode or position (a band left unclear or a stale column shows here), and over
// opaque black (the words of an image without alpha) as the picture laid over black.
TEST(RasterFrames, BandedWordsEqualTheWholePicture) {
    nv::test::TempDir dir;
    write_track(dir.path());
    WaveformRenderers bank([&] { return std::optional(dir.path()); });
    bank.create_renderer(0);
    ASSERT_FALSE(bank.load_waveform(0, test::kKeyA));
    const std::vector<Case> cases{
        {"one line a column", 1920, 180, 1.0f, false, false, false},
        {"short last band", 1920, 90, 3.0f, false, true, false},
        {"level lines close in", 420, 100, 40.0f, false, true, false},
        {"level lines in bands", 1319, 154, 81.8f, false, true, false},
        {"static level lines in bands", 1319, 154, 81.8f, true, false, false},
        {"static, whole track", 300, 61, 0.01f, true, false, false},
        {"glow in three bands", 420, 90, 12.0f, false, true, true},
        {"glow in many bands", 1920, 154, 1.0f, false, true, true},
        {"one line a column again", 1920, 180, 1.0f, false, false, false},
    };
    RasterScratch scratch;
    for (const auto& c : cases)
        for (const auto& [position, background] :
             {std::pair{10.0, Rgbaf{}}, {10.37, Rgbaf{}}, {10.37, Rgbaf{0, 0, 0, 1}}, {10.0, Rgbaf{}}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(position) + " over alpha " +
                         std::to_string(background[3]));
            RasterInput in;
            bank.with_renderer(0, [&](WaveformRenderer& r) {
                r.zoom = c.zoom;
                r.static_mode = c.static_mode;
                r.glow = c.glow;
                r.loop_active = c.loop;
                r.loop_start = position - 1.0;
                r.loop_end = position + 1.5;
                r.shown_position = r.target_position = position;
                r.width = c.width;
                in = raster_input(r, c.width, c.height, background);
            });
            ASSERT_TRUE(in.params.waveform);
            const auto whole = words_of(raster_float(in));
            std::vector<std::uint32_t> frame(whole.size(), 0xdeadbeef);
            raster_argb32_premultiplied(in, scratch, frame.data(), c.width);
            ASSERT_EQ(frame, whole);
        }
}

// The words hold what to_bytes gives, premultiplied, in ARGB order: four pixels at a time and
// the row's last few alone (seven a row), rounding at the half steps as to_bytes does.
TEST(RasterFrames, WordsAreTheBytesInArgbOrder) {
    FloatImage img(7, 2);
    const std::vector<Rgbaf> row{{0.0f, 0.0f, 0.0f, 0.0f},           {1.0f, 0.5f, 0.25f, 1.0f},
                                 {0.2f, 0.1f, 0.0f, 0.4f},           {2.0f, -1.0f, 0.6f, 1.0f},
                                 {0.5f / 255, 1.5f / 255, 0.3f, 0.7f}, {0.9f, 0.8f, 0.7f, 0.95f},
                                 {254.5f / 255, 0.003f, 1.0f, 1.0f}};
    img.px = row;
    img.px.insert(img.px.end(), row.rbegin(), row.rend());
    const auto bytes = to_bytes(img, ColourOutput::Unconverted);
    const auto words = words_of(img);
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* b = &bytes[i * 4];
        EXPECT_EQ(words[i], std::uint32_t{b[3]} << 24 | std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2]);
    }
}

}  // namespace
}  // namespace nv::waveform
