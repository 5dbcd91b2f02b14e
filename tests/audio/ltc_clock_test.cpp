// LTC A on the live clock, through the whole callback with the time injected: what libltc's decoder
// reads back is compared with the clock the lines describe.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/clicks.h"
#include "audio/ltc_decode.h"
#include "audio/renderer.h"
#include "settings/timecode_text.h"

namespace nv::audio {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 256;
constexpr std::int64_t kBase = 1'000'000'000'000;  // the steady clock at the first sample

// A deck as deck processing would publish it: a line re-anchored at every update, jumping (a new
// epoch) at a seek and at a stop.
struct Case {
    const char* name;
    double fps;
    double pitch = 1.0;
    double start = 3600.0 - 5.0;  // crosses an hour: at 29.97 many dropped labels
    double seconds = 12.0;
    double seek_at = -1.0, seek_by = 0.0;
    double stop_at = -1.0;
    double update_hz = 100.0;
    double jitter_ms = 0.0;                  // of the callback's start, either way
    double hold_updates = 2.0;               // how many update intervals the line predicts past its anchor
    double latency_ms = 0.0;                 // the host's output latency
    double anchor_noise_ms = 0.0;            // each update's position is off by up to this, either way
    double late_at = -1.0, late_ms = 0.0;    // the callback of the block at late_at comes this late
    double stall_at = -1.0, stall_ms = 0.0;  // the stream stops this long: later samples are heard later

    double real_fps() const { return settings::is_drop_frame_rate(fps) ? 30000.0 / 1001.0 : fps; }
    bool stopped(double t) const { return stop_at >= 0.0 && t >= stop_at; }
    // How much later than its place in the stream a sample at `t` is heard, and its block called.
    double stalled(double t) const { return stall_at >= 0.0 && t >= stall_at ? stall_ms * 1e-3 : 0.0; }
    // The true playhead at t seconds after the first sample.
    double position(double t) const {
        const double run = stopped(t) ? stop_at : t;
        return start + pitch * run + (seek_at >= 0.0 && t >= seek_at ? seek_by : 0.0);
    }
    msg::ClockLine line(double t) const {
        const double anchor = std::floor(t * update_hz) / update_hz;  // the update being shown
        msg::ClockLine l;
        l.frame_rate = fps;
        l.live_deck = 1;
        l.on_air = true;
        l.epoch = 1 + (seek_at >= 0.0 && t >= seek_at) + stopped(t);
        const double at = stopped(t) ? stop_at : std::max(anchor, seek_at >= 0.0 && t >= seek_at ? seek_at : 0.0);
        l.anchor_ns = l.slew_end_ns = kBase + std::llround(at * 1e9);
        // A deterministic error per update, as network delay puts into real reports.
        const auto update = static_cast<std::uint32_t>(std::llround(at * update_hz));
        const double noise =
            anchor_noise_ms * 1e-3 * (static_cast<double>((update * 2654435761u) >> 16 & 0xFF) / 127.5 - 1.0);
        l.anchor_position = position(at) + (stopped(t) ? 0.0 : noise);
        l.running = !stopped(t);
        l.rate = l.running ? pitch : 0.0;
        l.hold_ns = l.running ? l.anchor_ns + std::llround(hold_updates * 1e9 / update_hz) : l.anchor_ns;
        return l;
    }
};

struct Rendered {
    std::vector<float> samples;
    std::vector<test::DecodedFrame> frames;
};

Rendered render(const Case& c) {
    auto state = std::make_shared<OutputState>();
    state->params.ltc_on = true;
    state->params.ltc_mask = 1;
    state->params.ltc_b_mask = 0;
    state->params.metronome_mask = 0;
    auto deck = std::make_shared<core::Seqlock<msg::AudioClock>>();
    auto live = std::make_shared<core::Seqlock<msg::ClockLine>>();
    const auto a = click_a();
    const auto b = click_b();
    Renderer renderer(state, deck, live, kRate, c.fps, kBlock, c.latency_ms * 1e-3, a, b);
    Rendered r;
    test::LtcReader reader(kRate, c.fps);
    const auto blocks = static_cast<std::size_t>(c.seconds * kRate / kBlock);
    std::vector<float> out(kBlock);
    std::uint32_t jitter = 12345;
    for (std::size_t k = 0; k < blocks; ++k) {
        const double t = static_cast<double>(k * kBlock) / kRate;
        live->store(c.line(t + c.stalled(t)));
        jitter = jitter * 1103515245u + 12345u;
        double late = c.jitter_ms * 1e6 * (static_cast<double>(jitter >> 16 & 0x7FFF) / 16384.0 - 1.0);
        if (c.late_at >= 0.0 && t <= c.late_at && c.late_at < t + kBlock / kRate) late += c.late_ms * 1e6;
        renderer.render(out.data(), kBlock, 1, kBase + std::llround((t + c.stalled(t)) * 1e9 + late));
        r.samples.insert(r.samples.end(), out.begin(), out.end());
        reader.feed(out);
    }
    r.frames = reader.out;
    return r;
}

std::int64_t frame_count(const test::DecodedFrame& f, double fps) {
    return static_cast<std::int64_t>(settings::fields_to_frames({f.hours, f.minutes, f.seconds, f.frames}, fps));
}

class LtcOnTheClock : public ::testing::TestWithParam<Case> {};

// Every label once and in order, each frame starting where the clock crosses into it; a seek shows
// at the new line's next frame boundary; a stop repeats the stop frame for the hold, then silence.
TEST_P(LtcOnTheClock, DecodedFramesFollowTheClock) {
    const Case& c = GetParam();
    const auto r = render(c);
    const double fr = c.real_fps();
    ASSERT_GT(r.frames.size(), static_cast<std::size_t>(c.seconds * fr * c.pitch * 0.5)) << c.name;

    // The decoder reads a frame's start from its bits: allow a quarter of a bit (80 bits a frame).
    // Of the first frame after a gap it reads the start about half a bit late.
    // Late and early callbacks are averaged out: under a third of their spread remains.
    // A callback late once moves the samples by at most a few percent of a block.
    const double tolerance = 0.25 / 80.0 + c.jitter_ms * 0.3e-3 * fr + c.anchor_noise_ms * 1e-3 * fr +
                             (c.late_at >= 0.0 ? SampleClock::kMaxSpeedChange * kBlock / kRate * fr : 0.0);
    const double after_gap = tolerance + 0.5 / 80.0;
    // A stall is worked off at a few percent faster than real time, not at once.
    const double caught_up =
        c.stall_at >= 0.0 ? c.stall_at + c.stall_ms * 1e-3 / SampleClock::kMaxSpeedChange + 1.0 : -1.0;
    int jumps = 0;
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const auto& f = r.frames[i];
        const auto label = frame_count(f, c.fps);
        const double t = static_cast<double>(f.start_sample) / kRate;
        ASSERT_EQ(f.drop_frame, settings::is_drop_frame_rate(c.fps));
        if (c.stopped(t)) {
            // Stopped: the frame the clock stopped in, nothing past it.
            EXPECT_EQ(label, static_cast<std::int64_t>(std::floor(c.position(c.stop_at) * fr))) << c.name << " " << i;
            continue;
        }
        const auto step = i == 0 ? 0 : label - frame_count(r.frames[i - 1], c.fps);
        // The generator plays the clock's position at the instant the sample will be heard.
        if (t < c.stall_at || t > caught_up) {
            EXPECT_NEAR(c.position(t + c.stalled(t) + c.latency_ms * 1e-3) * fr, static_cast<double>(label),
                        step == 1 ? tolerance : after_gap)
                << c.name << " frame " << i << " at " << t << " s";
        }
        if (i == 0) continue;
        if (step == 1) continue;
        ++jumps;
        ASSERT_GE(c.seek_at, 0.0) << c.name << " step " << step << " at frame " << i << ", " << t << " s";
        // The frame in progress at the seek is cut off and not read.
        EXPECT_NEAR(static_cast<double>(step), c.seek_by * fr + 1.0, 1.0) << c.name;
        // The first frame of the new line starts at its first boundary.
        EXPECT_LE(t, c.seek_at + 1.0 / (fr * c.pitch) + 0.001) << c.name;
    }
    EXPECT_EQ(jumps, c.seek_at >= 0.0 ? 1 : 0) << c.name;

    if (c.stop_at >= 0.0) {
        // The stop frame repeats for the hold, then every sample is silent.
        const double silent_from = c.stop_at + LtcClockGenerator::kHoldSeconds + 0.001;
        std::size_t repeats = 0;
        for (const auto& f : r.frames) repeats += static_cast<double>(f.start_sample) / kRate >= c.stop_at;
        EXPECT_GE(repeats, static_cast<std::size_t>(LtcClockGenerator::kHoldSeconds * fr) - 2) << c.name;
        for (auto i = static_cast<std::size_t>(silent_from * kRate); i < r.samples.size(); ++i)
            ASSERT_LT(std::fabs(r.samples[i]), 1e-3f) << c.name << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clock, LtcOnTheClock,
    ::testing::Values(Case{.name = "25 fps", .fps = 25.0},
                      Case{.name = "25 fps at pitch 1.08", .fps = 25.0, .pitch = 1.08},
                      Case{.name = "29.97 drop-frame, 10 Hz updates", .fps = 29.97, .seconds = 20.0, .update_hz = 10.0},
                      Case{
                          .name = "30 fps at pitch 0.92, late callbacks", .fps = 30.0, .pitch = 0.92, .jitter_ms = 2.0},
                      // Heard later than it is read: the hold counts from the reading, not the hearing.
                      Case{.name = "30 Hz updates, tight hold, output latency",
                           .fps = 25.0,
                           .update_hz = 30.0,
                           .hold_updates = 1.5,
                           .latency_ms = 15.0},
                      // A line that moves a little under the frame being sent: no garbled label.
                      Case{.name = "30 Hz updates off by up to 2 ms",
                           .fps = 25.0,
                           .update_hz = 30.0,
                           .latency_ms = 10.0,
                           .anchor_noise_ms = 2.0},
                      // Time the callback lost is made up a few percent faster, never in a step
                      // that tears a frame.
                      Case{.name = "a callback 30 ms late", .fps = 30.0, .late_at = 2.0, .late_ms = 30.0},
                      Case{.name = "stream stalled 100 ms", .fps = 25.0, .stall_at = 2.0, .stall_ms = 100.0},
                      Case{.name = "seek +30 s", .fps = 25.0, .seconds = 6.0, .seek_at = 3.013, .seek_by = 30.0},
                      Case{.name = "seek -10 s at pitch 1.08",
                           .fps = 24.0,
                           .pitch = 1.08,
                           .seconds = 6.0,
                           .seek_at = 2.5,
                           .seek_by = -10.0},
                      Case{.name = "stop", .fps = 25.0, .seconds = 4.0, .stop_at = 2.017}),
    [](const auto& info) {
        std::string s;
        for (const char* p = info.param.name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s;
    });

}  // namespace
}  // namespace nv::audio
