// The sender thread against no runtime and against tests/tools/fake_ndi: start and retry texts,
// frame fields, pacing, shutdown order, the state the render pass sees, and the card feed.
#include "waveform/ndi/sender_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "fake_runtime.h"
#include "tools/fake_ndi/fake_ndi_log.h"
#include "waveform/video_out/framing.h"
#include "web/log_capture.h"

namespace nv::waveform::ndi {
namespace {

namespace c = msg::ndi_command;
using LogCapture = web::test::LogCapture;
using namespace std::chrono_literals;

using nv::test::field;
using nv::test::frames_of;
using nv::test::read_lines;

TEST(NdiSenderThread, WithoutARuntimeItRunsOnAndRetriesEveryFiveSeconds) {
    LogCapture log;
    setenv("NEMBRA_NDI_LIBRARY", "/nonexistent/libndi.so.6", 1);
    auto service = NdiService::start({});
    service.output()->set_enabled(true);
    const std::clock_t cpu_start = std::clock();
    std::this_thread::sleep_for(5300ms);
    // Waiting for the next attempt costs next to nothing: under 2 % of a core.
    EXPECT_LT(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC, 0.02 * 5.3);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.rfind("ERROR NembraViewer3::waveform_ndi: Failed to initialize NDI: NDIlib_initialize failed (", 0),
                  0u)
            << l;
        EXPECT_TRUE(l.ends_with("). Retrying in 5 seconds...")) << l;
        EXPECT_NE(l.find("/nonexistent/libndi.so.6"), std::string::npos) << l;
    }
    const auto start = std::chrono::steady_clock::now();
    service.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(runtime_users(), 0);
    unsetenv("NEMBRA_NDI_LIBRARY");
}

TEST(NdiSenderThread, FramesBeforeAnyFormatAndTheShutdownOrder) {
    LogCapture log;
    FakeRuntime fake;
    {
        auto service = NdiService::start({});
        service.output()->set_enabled(true);
        ASSERT_TRUE(test::eventually([&] { return fake.frames().size() >= 3; }));
        EXPECT_EQ(runtime_users(), 1);
    }
    EXPECT_EQ(runtime_users(), 0);
    const auto lines = fake.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "initialize");
    EXPECT_EQ(lines[1], "send_create name=Nembra groups=(null) clock_video=1 clock_audio=1");
    EXPECT_EQ(lines[lines.size() - 2], "send_destroy");
    EXPECT_EQ(lines.back(), "destroy");
    const auto frame = fake.frames().front();
    EXPECT_EQ(field(frame, "xres"), "1280");
    EXPECT_EQ(field(frame, "yres"), "720");
    EXPECT_EQ(field(frame, "fourcc"), "UYVY");  // the full layout is the default
    EXPECT_EQ(field(frame, "rate"), "60000/1000");
    EXPECT_EQ(field(frame, "aspect"), "1.7777778");
    EXPECT_EQ(field(frame, "format"), "1");
    EXPECT_EQ(field(frame, "stride"), "2560");
    EXPECT_EQ(field(frame, "metadata"), "none");
    EXPECT_EQ(field(frame, "timestamp"), "0");
    EXPECT_EQ(log.count_containing("INFO NembraViewer3::waveform_ndi: NDI initialized successfully."), 1u);
}

TEST(NdiSenderThread, PlainLayoutSendsUyvaAndForcedRgbaWins) {
    FakeRuntime fake;
    {
        auto service = NdiService::start({});
        push_settings(*service.output(), {true, 720, 50.0, false, 4.0});
        ASSERT_TRUE(test::eventually([&] { return fake.frames().size() >= 2; }));
    }
    auto frame = fake.frames().back();
    EXPECT_EQ(field(frame, "fourcc"), "UYVA");
    EXPECT_EQ(field(frame, "stride"), "2560");
    EXPECT_EQ(field(frame, "rate"), "50000/1000");

    std::filesystem::remove(fake.log_path());
    setenv("NEMBRA_NDI_RGBA", "", 1);  // presence alone
    {
        auto service = NdiService::start({});
        push_settings(*service.output(), {true, 1080, 25.0, false, 4.0});
        ASSERT_TRUE(test::eventually([&] { return !fake.frames().empty(); }));
    }
    frame = fake.frames().back();
    EXPECT_EQ(field(frame, "fourcc"), "RGBA");
    EXPECT_EQ(field(frame, "xres"), "1920");
    EXPECT_EQ(field(frame, "stride"), "7680");
}

TEST(NdiSenderThread, SenderCreationFailureIsLoggedAndTheRuntimeKept) {
    LogCapture log;
    FakeRuntime fake;
    setenv("FAKE_NDI_FAIL_CREATE", "1", 1);
    {
        auto service = NdiService::start({});
        service.output()->set_enabled(true);
        ASSERT_TRUE(test::eventually([&] { return log.count_containing("Failed to create NDI sender") == 1; }));
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(log.count_containing(
                  "ERROR NembraViewer3::waveform_ndi: Failed to create NDI sender: Failed to create NDI send instance"),
              1u);
    const auto lines = fake.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "initialize"), 1);
    EXPECT_EQ(lines.back(), "destroy");  // no sender to destroy, the runtime released
}

TEST(NdiSenderThread, ShutdownBeforeTheRuntimeStartedNeverDestroysIt) {
    FakeRuntime fake;
    { auto service = NdiService::start({}); }
    EXPECT_TRUE(fake.lines().empty());
}

// The sender on a manual clock whose sleeps move it: the render hook records each frame's send
// instant after spending the frame's render time.
struct PacedRun {
    std::vector<std::chrono::nanoseconds> instants;  // from the first frame
};

PacedRun run_on_manual_clock(double fps, std::function<std::chrono::nanoseconds(std::size_t frame)> render_time,
                             std::size_t frames) {
    FakeRuntime fake;
    auto clock = std::make_shared<core::ManualClock>();
    auto mutex = std::make_shared<std::mutex>();
    auto seen = std::make_shared<std::vector<std::chrono::steady_clock::time_point>>();
    SenderThreadDeps deps;
    deps.clock = clock.get();
    deps.sleep_until = [clock](std::stop_token stop, std::chrono::steady_clock::time_point at) {
        if (at > clock->now()) clock->advance(at - clock->now());
        std::this_thread::yield();
        return !stop.stop_requested();
    };
    deps.render = [=](NdiRenderState& r, std::span<std::uint8_t>) {
        if (r.width != 64) return;  // frames before the format arrived
        std::lock_guard lock(*mutex);
        clock->advance(render_time(seen->size()));
        seen->push_back(clock->now());
    };
    {
        auto service = NdiService::start(std::move(deps));
        service.output()->set_output_format(64, 36, fps);
        service.output()->set_enabled(true);
        EXPECT_TRUE(test::eventually([&] {
            std::lock_guard lock(*mutex);
            return seen->size() >= frames;
        }));
    }
    PacedRun run;
    std::lock_guard lock(*mutex);
    for (const auto& at : *seen) run.instants.push_back(at - seen->front());
    return run;
}

TEST(NdiSenderThread, NoBurstAfterALateFrameAndASlowRendererStillRunsFlatOut) {
    const auto period = std::chrono::nanoseconds(40'000'000);  // 25 fps
    const auto step = std::chrono::nanoseconds(2'000'000);     // an ordinary frame's render time
    const std::size_t late = 10;

    // Frame 10 takes three periods; every later frame keeps the period from its send.
    auto run = run_on_manual_clock(
        25.0, [&](std::size_t n) { return n == late ? 3 * period : step; }, 30);
    ASSERT_GE(run.instants.size(), 30u);
    for (std::size_t n = 1; n < 30; ++n) {
        const auto gap = run.instants[n] - run.instants[n - 1];
        SCOPED_TRACE("frame " + std::to_string(n));
        if (n == late) {
            EXPECT_GE(gap, 3 * period);  // it ran over two slots; none of them is made up
        } else {
            EXPECT_GT(gap, period / 2);
        }
        if (n > late) {
            EXPECT_EQ(gap, period);
        }
    }

    // Every frame takes 1.5 periods: frames follow one another at once, not every other slot.
    run = run_on_manual_clock(
        25.0, [&](std::size_t) { return period * 3 / 2; }, 12);
    ASSERT_GE(run.instants.size(), 12u);
    for (std::size_t n = 2; n < 12; ++n) EXPECT_EQ(run.instants[n] - run.instants[n - 1], period * 3 / 2) << n;
}

TEST(NdiSenderThread, RenderPassSeesCommandsAndDeckState) {
    FakeRuntime fake;
    std::mutex mutex;
    std::vector<NdiRenderState> seen;
    std::vector<std::vector<std::string>> captions;
    SenderThreadDeps deps;
    deps.deck_state = [] {
        DeckSample s;
        s.deck_count = 9;
        s.live_deck = 2;
        s.time = {0.02, 1.0, 2.0, 3.0, 4.0, 5.0};
        s.second_time = {0.02, 0.04, 0, 0, 0, 0};
        return s;
    };
    deps.send_captions = [&](std::vector<std::string> lines) {
        std::lock_guard lock(mutex);
        captions.push_back(std::move(lines));
    };
    deps.render = [&](NdiRenderState& r, std::span<std::uint8_t> frame) {
        EXPECT_EQ(frame.size(), std::size_t{r.width} * r.height * 2);  // UYVY: the full layout, enabled
        std::lock_guard lock(mutex);
        seen.push_back(r);
    };
    {
        auto service = NdiService::start(std::move(deps));
        const auto& out = *service.output();
        out.set_output_format(32, 18, 60.0);
        out.set_window_seconds(2.5f);
        for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")})
            out.set_window_seconds(bad);
        out.set_deck_text(1, " \t", "A");
        out.set_deck_text(6, "dropped", "dropped");
        out.set_enabled(true);
        ASSERT_TRUE(test::eventually([&] {
            std::lock_guard lock(mutex);
            return seen.size() >= 3;
        }));
        out.set_deck_text(1, " \t", "A");  // the same lines again: nothing new is sent
        std::this_thread::sleep_for(100ms);
    }
    std::lock_guard lock(mutex);
    const auto& r = seen.back();
    EXPECT_EQ(r.window_seconds, 2.5f);
    EXPECT_EQ(r.deck_count, 6u);
    EXPECT_EQ(r.deck_position[5], 5.0);
    EXPECT_EQ(r.deck_overlay[0].time_text, "00:00:00:01");  // 0.6 frames round up
    EXPECT_EQ(r.deck_overlay[0].secondary_time_text, "");   // below one frame
    EXPECT_EQ(r.deck_overlay[1].secondary_time_text, "00:00:00:01");
    EXPECT_TRUE(r.deck_overlay[1].is_live);
    EXPECT_FALSE(r.deck_overlay[0].is_live);
    EXPECT_EQ(r.deck_overlay[1].artist, "A");
    EXPECT_EQ(captions, (std::vector<std::vector<std::string>>{{"A"}}));
}

TEST(NdiSenderThread, PureHelpers) {
    auto f = make_video_frame(NdiPixelMode::Uyva, 1920, 1080, std::nan(""), 1e300, nullptr);
    EXPECT_EQ(f.frame_rate_n, 0);
    EXPECT_EQ(f.frame_rate_d, 1000);
    EXPECT_EQ(f.timecode, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(f.line_stride_in_bytes, 3840);
    f = make_video_frame(NdiPixelMode::Rgba, 1280, 720, 29.97, 1.5, nullptr);
    EXPECT_EQ(f.frame_rate_n, 29970);
    EXPECT_EQ(f.timecode, 15'000'000);
    EXPECT_EQ(f.line_stride_in_bytes, 5120);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0{};
    // On time: one interval on. Late: an interval after the send less the usual work; a renderer
    // slower than the interval goes on at once.
    EXPECT_EQ(next_frame_after(t0, 40ms, t0 + 10ms, 5ms), t0 + 40ms);
    EXPECT_EQ(next_frame_after(t0, 40ms, t0 + 40ms, 5ms), t0 + 40ms);
    EXPECT_EQ(next_frame_after(t0, 40ms, t0 + 300ms, 5ms), t0 + 335ms);
    EXPECT_EQ(next_frame_after(t0, 40ms, t0 + 300ms, 50ms), t0 + 300ms);

    EXPECT_TRUE(card_mode_usable(1920, 1080));
    EXPECT_TRUE(card_mode_usable(3840, 2160));
    EXPECT_FALSE(card_mode_usable(0, 1080));
    EXPECT_FALSE(card_mode_usable(1919, 1080));
    EXPECT_FALSE(card_mode_usable(7680, 4320));

    std::array<NdiDeckOverlay, kDecks> o{};
    o[0].title = "T ";
    o[0].artist = "";
    o[2].title = "  ";
    o[2].artist = "A";
    EXPECT_EQ(caption_lines(1, o), std::vector<std::string>{"T "});
    EXPECT_EQ(caption_lines(3, o), std::vector<std::string>{"A"});
    EXPECT_TRUE(caption_lines(0, o).empty());
    EXPECT_TRUE(caption_lines(7, o).empty());
}

TEST(NdiSenderThread, CardGetsFramesAtItsTicksWithoutNdi) {
    auto shared = std::make_shared<video_out::VideoOutShared>();
    auto [input_tx, input_rx] = core::make_bounded_channel<video_out::InputBuffer>(video_out::kInputQueueSlots);
    shared->helper_input.set(input_tx);
    video_out::Mode mode;
    mode.width = 64;
    mode.height = 36;
    mode.fps_num = 25;
    mode.fps_den = 1;
    shared->playing.set(video_out::PlayingOutput{mode, false});
    SenderThreadDeps deps;
    deps.video_out = shared;
    deps.deck_state = [] {
        DeckSample s;
        s.live_time = 12.5;
        return s;
    };
    auto service = NdiService::start(std::move(deps));
    for (int i = 0; i < 3; ++i) {
        (void)shared->tick_sender.try_send({});
        auto message = input_rx.recv_timeout(1s);
        ASSERT_TRUE(message);
        ASSERT_EQ(message->size(), 5 + video_out::kFrameHeaderSize + 64 * 36 * 2);
        EXPECT_EQ((*message)[0], std::byte{video_out::kTagFrame});
        auto header = video_out::validate_frame(std::span(*message).subspan(5));
        ASSERT_TRUE(header) << header.error();
        EXPECT_EQ(header->pixel_format, 1u);  // UYVY for an unkeyed card
        EXPECT_EQ(header->width, 64u);
        EXPECT_EQ(header->time, 12.5);
    }
    // Keyed: BGRA.
    mode.bgra = true;
    shared->playing.set(video_out::PlayingOutput{mode, true});
    ASSERT_TRUE(test::eventually([&] {
        (void)shared->tick_sender.try_send({});
        auto m = input_rx.recv_timeout(200ms);
        if (!m) return false;
        auto h = video_out::validate_frame(std::span(*m).subspan(5));
        return h && h->pixel_format == 2u && m->size() == 5 + video_out::kFrameHeaderSize + 64 * 36 * 4;
    }));
    service.shutdown();
}

}  // namespace
}  // namespace nv::waveform::ndi
