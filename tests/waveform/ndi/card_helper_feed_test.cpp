// The sender thread feeding the card helper process (tests/tools/fake_video_out): the frame
// count against the helper's ticks and the dumped frames against the picture drawn.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ffmpeg_decode.h"
#include "frame_fixture.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "tools/fake_ndi/fake_ndi_log.h"
#include "waveform/ndi/render.h"
#include "waveform/ndi/sender_thread.h"
#include "waveform/video_out/framing.h"
#include "waveform/video_out/video_out.h"

namespace nv::waveform::ndi {
namespace {

using namespace std::chrono_literals;

// The card helper itself (tests/tools/fake_video_out in its 720p25 mode) fed by the thread:
// unkeyed it gets UYVY (format 1), keyed BGRA (format 2), one frame a tick, and the frames it
// dumps are the picture the thread drew.
class CardHelperFeed : public ::testing::TestWithParam<bool> {};

TEST_P(CardHelperFeed, FramesAtTheHelpersTicksShowTheRenderedPicture) {
    const bool keyed = GetParam();
    nv::test::TempDir dir;
    const auto times_path = dir / "times";
    ::setenv("FAKE_VIDEO_OUT_LOG", (dir / "helper.log").c_str(), 1);
    ::setenv("FAKE_VIDEO_OUT_TIMES", times_path.c_str(), 1);
    ::setenv("FAKE_VIDEO_OUT_DUMP_DIR", dir.path().c_str(), 1);
    ::setenv("FAKE_VIDEO_OUT_DUMP_FRAMES", "10,50", 1);
    if (keyed) ::setenv("FAKE_VIDEO_OUT_BGRA", "1", 1);
    constexpr std::uint32_t kWidth = 1280, kHeight = 720;

    test::Frame fixture(kWidth, kHeight, 4, true);
    fixture.load_all();  // the decks' files in its cache
    video_out::SupervisorOptions options;
    options.locate_helper = [] { return std::filesystem::path(NV_FAKE_VIDEO_OUT); };
    auto card = video_out::VideoOut::start(std::move(options));
    ASSERT_TRUE(card);

    std::mutex mutex;
    std::unique_ptr<NdiRenderState> drawn;  // the state of the last frame drawn for the card
    SenderThreadDeps deps;
    deps.video_out = card->shared();
    deps.cache_dir = fixture.cache.path();
    deps.deck_state = [] {
        DeckSample s;
        s.time = {5.0, 5.0, 5.0, 5.0, 5.0, 5.0};
        s.bpm = {120.0, 121.0, 122.0, 123.0, 0.0, 0.0};
        s.live_deck = 2;
        s.live_time = 12.5;
        return s;
    };
    deps.render = [&](NdiRenderState& r, std::span<std::uint8_t>) {
        std::lock_guard lock(mutex);
        drawn = std::make_unique<NdiRenderState>(r);
    };
    auto service = NdiService::start(std::move(deps));
    const auto key =
        std::span(reinterpret_cast<const std::uint8_t*>(waveform::test::kKeyA.data()), waveform::test::kKeyA.size());
    for (std::uint64_t d = 0; d < 4; ++d) {
        service.output()->load_deck_waveform(d, waveform::test::kKeyA);
        service.output()->load_deck_beatgrid(d, key);
        service.output()->load_deck_cues(d, key);
        service.output()->set_deck_text(d, "Title " + std::to_string(d + 1), "Artist");
    }
    ASSERT_TRUE(card->send_command(
        video_out::command::Configure{video_out::VideoOutConfig{"fake", "card-1", "720p25", true, keyed, false}}));

    // Frames over 2.5 s from the first one: 25 a second within 5 %, one for each tick.
    auto times_of = [&](const std::string& what) {
        std::vector<long long> t;
        for (const auto& line : nv::test::read_lines(times_path))
            if (line.starts_with(what + " ")) t.push_back(std::stoll(line.substr(what.size() + 1)));
        return t;
    };
    constexpr long long kWindow = 2'500'000;
    ASSERT_TRUE(nv::test::eventually(
        [&] {
            // The window, and frame 50 dumped: a slower (sanitized, loaded) build takes longer for it.
            const auto f = times_of("frame");
            return f.size() > 50 && f.back() > f.front() + kWindow + 100'000;
        },
        30s));
    service.shutdown();
    card->shutdown();
    for (const char* name : {"LOG", "TIMES", "DUMP_DIR", "DUMP_FRAMES", "BGRA"})
        ::unsetenv((std::string("FAKE_VIDEO_OUT_") + name).c_str());

    const auto frames = times_of("frame"), ticks = times_of("tick");
    const long long from = frames.front(), to = from + kWindow;
    auto in_window = [&](const std::vector<long long>& t) {
        return std::count_if(t.begin(), t.end(), [&](long long v) { return v >= from && v < to; });
    };
#if !defined(__SANITIZE_ADDRESS__)  // a sanitized build draws a frame slower than the helper's ticks
    EXPECT_NEAR(static_cast<double>(in_window(frames)), 62.5, 62.5 * 0.05);
    // A frame answers its tick a little later: at each edge of the window one may fall on the
    // other side, and a loaded machine delays one more by a tick.
    EXPECT_LE(std::abs(in_window(frames) - in_window(ticks)), 3);
#else
    EXPECT_GT(in_window(frames), 0);
#endif

    // The picture: the last drawn state once more as RGBA (the decks stood still).
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->width, kWidth);
    ASSERT_TRUE(drawn->decks[3].waveform);  // the loads arrived before these frames
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
    FrameScratch scratch;
    ASSERT_TRUE(render_frame(*drawn, scratch, NdiPixelMode::Rgba, rgba));
    test::write_png(std::filesystem::path(NV_ARTEFACTS) / (keyed ? "card_720p25_bgra.png" : "card_720p25_uyvy.png"),
                    rgba, kWidth, kHeight);
    const NdiPixelMode mode = keyed ? NdiPixelMode::Bgra : NdiPixelMode::Uyvy;
    std::vector<std::uint8_t> want(std::size_t{kWidth} * kHeight * bytes_per_pixel(mode));
    ASSERT_TRUE(convert_frame(mode, rgba, kWidth, kHeight, want));
    for (const char* name : {"frame_10.bin", "frame_50.bin"}) {
        SCOPED_TRACE(name);
        std::ifstream in(dir / name, std::ios::binary);
        const std::vector<std::uint8_t> payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto header = video_out::validate_frame(std::as_bytes(std::span(payload)));
        ASSERT_TRUE(header) << header.error();
        EXPECT_EQ(header->width, kWidth);
        EXPECT_EQ(header->height, kHeight);
        EXPECT_EQ(header->pixel_format, keyed ? 2u : 1u);
        EXPECT_EQ(header->time, 12.5);
        const std::vector<std::uint8_t> pixels(payload.begin() + video_out::kFrameHeaderSize, payload.end());
        EXPECT_TRUE(pixels == want);  // BGRA: the RGBA reordered; UYVY: its conversion
        if (!keyed) {
            if (!test::have_ffmpeg()) {
                std::cout << "[ SKIPPED  ] ffmpeg is not installed: the UYVY frame is not decoded\n";
                continue;
            }
            const auto decoded = test::ffmpeg_uyvy_to_rgba(pixels, kWidth, kHeight);
            ASSERT_TRUE(decoded);
            const auto c = test::compare_flat_areas(rgba, *decoded, kWidth, kHeight);
            EXPECT_GT(c.flat, std::size_t{kWidth} * kHeight / 2);
            EXPECT_EQ(c.outside, 0u) << "worst difference " << c.worst;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CardHelperFeed, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bgra" : "Uyvy"; });

}  // namespace
}  // namespace nv::waveform::ndi
