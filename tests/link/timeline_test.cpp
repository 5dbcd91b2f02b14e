// The timeline's tempo clamps and rounding and the quantum of 4 on the deck's beat-in-bar.
#include "link/session/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace nv::link;

TEST(Timeline, TempoIsClampedAndKeptAsWholeMicrosecondsPerBeat) {
    struct Case {
        double bpm;
        std::int64_t period;
    } cases[] = {
        {128.0, 468'750}, {120.0, 500'000},  {20.0, 3'000'000}, {10.0, 3'000'000}, {999.0, 60'060},
        {5000.0, 60'060}, {-3.0, 3'000'000}, {0.0, 3'000'000},  {133.33, 450'011}, {174.9, 343'053},
    };
    for (const auto& c : cases) {
        const Timeline t = set_tempo(initial_timeline(), c.bpm, Micros{0});
        EXPECT_EQ(micros_per_beat(t.tempo), c.period) << c.bpm;
        EXPECT_DOUBLE_EQ(t.tempo, 60'000'000.0 / static_cast<double>(c.period)) << c.bpm;
    }
    const Timeline at140 = set_tempo(initial_timeline(), 140.0, Micros{0});
    EXPECT_EQ(set_tempo(at140, std::numeric_limits<double>::quiet_NaN(), Micros{0}).tempo, at140.tempo);
    EXPECT_EQ(set_tempo(at140, std::numeric_limits<double>::infinity(), Micros{0}).tempo, at140.tempo);
}

TEST(Timeline, ATempoChangeKeepsTheBeatAtItsTime) {
    // 120 BPM from ghost 0: beat 5 at 2.5 s; change to 60 BPM there; one beat later is 3.5 s.
    const Timeline slow = set_tempo(initial_timeline(), 60.0, Micros{2'500'000});
    EXPECT_NEAR(beat_at_time(slow, Micros{2'500'000}), 5.0, 1e-9);
    EXPECT_NEAR(beat_at_time(slow, Micros{3'500'000}), 6.0, 1e-9);
    EXPECT_EQ(to_micros(slow.time_origin), Micros{2'500'000});
}

TEST(Timeline, QuantumFollowsTheBeatInBarForwardAndTakesJumps) {
    // The deck at 128 BPM reports its beat-in-bar once a beat; jitter up to +-40 ms.
    const std::int64_t period = micros_per_beat(128.0);
    struct Step {
        double deck_beat;
        std::int64_t jitter_us;
        double session_beat;  // expected after the commit
    } steps[] = {
        {1, 0, 1},  {2, 30'000, 2}, {3, -40'000, 3}, {4, 10'000, 4},
        {1, 0, 5},  {2, 0, 6},      {4, 0, 8},  // a jump of two beats ahead
        {1, 0, 9},  {1, 0, 9},                  // the same beat again one beat later: back to the nearest 1
        {4, 0, 12},                             // two away either way: forward
    };
    Timeline t = set_tempo(initial_timeline(), 128.0, Micros{0});
    t = force_beat_at_time(t, 0.0, Micros{0});
    std::int64_t at = 0;
    double previous = -1;
    for (const auto& s : steps) {
        at += period;
        const Micros when{at + s.jitter_us};
        t = force_beat_at_time(set_tempo(t, 128.0, when), s.deck_beat, when);
        const double now = beat_at_time(t, when);
        EXPECT_NEAR(now, s.session_beat, 1e-6) << "deck beat " << s.deck_beat << " at " << at;
        EXPECT_EQ(std::fmod(now - s.deck_beat, 4.0), 0.0);
        if (s.session_beat != previous) {
            EXPECT_GT(now, previous);
        }
        previous = now;
    }
}

TEST(Timeline, ANonFiniteBeatChangesNothing) {
    const Timeline t = set_tempo(initial_timeline(), 128.0, Micros{1'000});
    EXPECT_EQ(force_beat_at_time(t, std::numeric_limits<double>::quiet_NaN(), Micros{2'000}), t);
}

TEST(Timeline, TimesBeforeGhostZeroReadAsZeroOnTheWire) {
    EXPECT_EQ(to_duration(Micros{-5}), LinkDuration{});
    EXPECT_EQ(to_duration(Micros{3'000'001}), (LinkDuration{3, 1000}));
    EXPECT_EQ(to_micros(LinkDuration{3, 1999}), Micros{3'000'001});
}

}  // namespace
