#include "audio/ltc_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/ltc_decode.h"
#include "settings/timecode_text.h"

namespace nv::audio {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 128;

std::uint64_t frame_count(const test::DecodedFrame& f, double fps) {
    return settings::fields_to_frames({f.hours, f.minutes, f.seconds, f.frames}, fps);
}

// Drives a generator from a source whose time is updated every `update_every` samples, the way
// deck updates arrive, and returns what a decoder reads back.
struct Drive {
    double fps;
    double start = 3600.0 - 5.0;  // crosses an hour, and at 29.97 many dropped labels
    double seconds = 60.0;
    std::size_t update_every = 480;  // 10 ms
    test::LtcReader reader{kRate, fps};

    std::vector<test::DecodedFrame> run(LtcGenerator& gen, double jump_at = -1.0, double jump_by = 0.0) {
        std::vector<float> block(kBlock);
        double source = start;
        const auto total = static_cast<std::size_t>(seconds * kRate);
        for (std::size_t pos = 0; pos < total; pos += kBlock) {
            if (pos % update_every < kBlock) {
                source = start + static_cast<double>(pos) / kRate;
                if (jump_at >= 0 && static_cast<double>(pos) / kRate >= jump_at) source += jump_by;
            }
            gen.render(block, LtcInput{source, 1.0, true});
            reader.feed(block);
        }
        return reader.out;
    }
};

class LtcRates : public ::testing::TestWithParam<double> {};

TEST_P(LtcRates, MinuteOfAudioDecodesToEveryFrameOnce) {
    const double fps = GetParam();
    LtcGenerator gen(kRate, fps);
    Drive drive{fps};
    const auto frames = drive.run(gen);
    ASSERT_GT(frames.size(), static_cast<std::size_t>(58 * fps));
    const bool drop = settings::is_drop_frame_rate(fps);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(frame_count(frames[i], fps), frame_count(frames[i - 1], fps) + 1)
            << "at " << i << ": " << frames[i].hours << ":" << frames[i].minutes << ":" << frames[i].seconds << ":"
            << frames[i].frames;
        ASSERT_EQ(frames[i].drop_frame, drop);
    }
    // The frames sent match the source time, within the two-frame window.
    const auto& mid = frames[frames.size() / 2];
    const double source_at = drive.start + static_cast<double>(mid.start_sample) / kRate;
    const double real_fps = drop ? 30000.0 / 1001.0 : fps;
    EXPECT_NEAR(static_cast<double>(frame_count(mid, fps)), std::floor(source_at * real_fps), 2.5);
    if (drop) {
        // 01:00:00;00 is the label after 00:59:59;29 and no ;00 or ;01 label exists in minute 1.
        bool saw_hour = false;
        for (const auto& f : frames) {
            if (f.hours == 1 && f.minutes == 0 && f.seconds == 0 && f.frames == 0) saw_hour = true;
            EXPECT_FALSE(f.minutes == 1 && f.seconds == 0 && f.frames < 2);
        }
        EXPECT_TRUE(saw_hour);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, LtcRates, ::testing::Values(24.0, 25.0, 29.97, 30.0));

TEST(LtcGenerator, JumpRelocksAndSlowSourceStaysContinuous) {
    LtcGenerator gen(kRate, 25.0);
    Drive drive{25.0, 10.0, 6.0, 4800};  // updates only every 100 ms
    const auto frames = drive.run(gen, 3.0, 20.0);
    int jumps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto d = static_cast<std::int64_t>(frame_count(frames[i], 25.0)) -
                       static_cast<std::int64_t>(frame_count(frames[i - 1], 25.0));
        if (d != 1) {
            ++jumps;
            EXPECT_NEAR(static_cast<double>(d), 20.0 * 25.0, 3.0);
        }
    }
    EXPECT_EQ(jumps, 1);
}

TEST(LtcGenerator, SilentWithoutMovingSource) {
    LtcGenerator gen(kRate, 30.0);
    std::vector<float> block(kBlock);
    auto silent = [&] {
        for (float v : block)
            if (v != 0.0f) return false;
        return true;
    };
    // No source, and a source that never changes: silence.
    gen.render(block, LtcInput{5.0, 1.0, false});
    EXPECT_TRUE(silent());
    EXPECT_EQ(gen.status(), LtcStatus::Silent);
    for (int i = 0; i < 100; ++i) gen.render(block, LtcInput{5.0, 1.0, true});
    EXPECT_TRUE(silent());
    // Moving: sending.
    double t = 5.0;
    for (int i = 0; i < 100; ++i) {
        t += kBlock / kRate;
        gen.render(block, LtcInput{t, 1.0, true});
    }
    EXPECT_EQ(gen.status(), LtcStatus::Sending);
    EXPECT_FALSE(silent());
    // Stopped for longer than the hold time: silent again, and stays so.
    const int hold_blocks = static_cast<int>(LtcGenerator::kHoldSeconds * kRate / kBlock) + 2;
    for (int i = 0; i < hold_blocks; ++i) gen.render(block, LtcInput{t, 1.0, true});
    EXPECT_EQ(gen.status(), LtcStatus::Silent);
    EXPECT_TRUE(silent());
    // NaN time is no data.
    gen.render(block, LtcInput{std::nan(""), 1.0, true});
    EXPECT_TRUE(silent());
}

}  // namespace
}  // namespace nv::audio
