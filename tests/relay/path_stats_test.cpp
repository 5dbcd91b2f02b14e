// Path timing statistics and the relay clock, on an injected path clock.
#include "relay/path_stats.h"

#include <gtest/gtest.h>

#include "relay/path_table.h"

namespace nv::relay {
namespace {

// A reply whose round trip is `rtt` ticks when it arrives at `t_us`.
void reply(PathStats& s, std::uint64_t t_us, std::uint32_t rtt, std::uint32_t relay_value = 0) {
    record_timing_reply(s, (tick_stamp(t_us) - rtt) & kTickMask, relay_value, t_us);
}

TEST(PathStats, OffsetAndDelayFollowTheWorkedExamples) {
    struct Case {
        std::uint32_t min_rtt, relay_value;
        std::int64_t offset_us;
        std::uint32_t delay_us;
    };
    const Case cases[] = {
        {30, 11, -80, 160},
        {30, 49, 72, 312},
        {30, 30, 0, 240},
        {0, (1u << 23), -(std::int64_t{1} << 22) * 8, 0},  // sum at 2^23: no delay figure, still set
        {30, kTickMask, -128, 112},                        // r - m wraps to -31: halved rounding down
    };
    for (const auto& c : cases) {
        PathStats s;
        reply(s, 1'000'000, c.min_rtt, c.relay_value);
        EXPECT_EQ(s.best.rtt, c.min_rtt);
        EXPECT_EQ(s.offset_us, c.offset_us) << c.relay_value;
        EXPECT_EQ(s.delay_us, c.delay_us) << c.relay_value;
        EXPECT_TRUE(s.has_delay);
    }
}

TEST(PathStats, FirstReplyFillsTheWindowAndEqualRttResetsIt) {
    PathStats s;
    EXPECT_EQ(s.current_min(), 0u);
    reply(s, 5'000'000, 40);
    EXPECT_TRUE(s.has_samples);
    EXPECT_EQ(s.best, (TimingSample{5'000'000, 40}));
    EXPECT_EQ(s.second, s.best);
    EXPECT_EQ(s.third, s.best);
    reply(s, 5'100'000, 50);
    EXPECT_EQ(s.best.rtt, 40u);
    EXPECT_EQ(s.second.rtt, 40u);  // 50 is above both
    reply(s, 6'000'000, 40);       // equal to best: a fresh window
    EXPECT_EQ(s.best, (TimingSample{6'000'000, 40}));
    EXPECT_EQ(s.third, s.best);
}

TEST(PathStats, EchoWrapsAroundTheTickCounter) {
    PathStats s;
    const std::uint64_t t = 0x1000010ull * 8;  // tick stamp 0x000010
    record_timing_reply(s, 0xFFFFF0, 0, t);
    EXPECT_EQ(s.best.rtt, 0x20u);
}

TEST(PathStats, OldBestGivesWayToSecondAndTheMinimumMayRise) {
    PathStats s;
    reply(s, 1'000'000, 10);
    reply(s, 4'000'000, 20);  // second = third = 20 (not above second? 20 > 10: third only)
    reply(s, 8'000'000, 15);
    ASSERT_EQ(s.best.rtt, 10u);
    // 11 s after best but third is recent: best moves out (rule a), the minimum rises.
    reply(s, 12'000'001, 30);
    EXPECT_GT(s.best.rtt, 10u);
    EXPECT_EQ(s.best.t_us, 8'000'000u);
    // Exactly 10 s after third does not reset the window.
    PathStats w;
    reply(w, 1'000'000, 10);
    reply(w, 11'000'000, 30);
    EXPECT_EQ(w.best.t_us, 1'000'000u);
}

TEST(RelayClock, PicksTheSmallestDelayAndClampsAtZero) {
    PathStats negative;
    negative.offset_us = -1'000'000;
    EXPECT_EQ(relay_clock_from({negative}, 400'000), 0u);

    PathStats slow, fast;
    slow.offset_us = 800;
    slow.delay_us = 900;
    slow.has_delay = true;
    fast.offset_us = 8000;
    fast.delay_us = 400;
    fast.has_delay = true;
    EXPECT_EQ(relay_clock_from({slow, fast}, 400'000), (400'000u + 8000u) / 8);

    // Equal delays: the earlier path wins; paths without a delay figure only when none has one.
    PathStats equal = fast;
    equal.offset_us = 0;
    EXPECT_EQ(relay_clock_from({fast, equal}, 400'000), (400'000u + 8000u) / 8);
    PathStats no_delay;
    no_delay.offset_us = 80;
    EXPECT_EQ(relay_clock_from({no_delay, slow}, 400'000), (400'000u + 800u) / 8);
    EXPECT_EQ(relay_clock_from({no_delay}, 400'000), (400'000u + 80u) / 8);
    EXPECT_EQ(relay_clock_from({}, 400'000), 0u);
    // 23 bits: wraps every 2^23 ticks.
    EXPECT_EQ(relay_clock_from({no_delay}, (std::uint64_t{1} << 23) * 8 - 80), 0u);
}

TEST(RelayClock, EmptyTableReadsZero) {
    PathTable table;
    EXPECT_EQ(relay_clock_now(table, 123'456), 0u);
}

TEST(SendDatagram, RefusalLineShowsTheLimitAsAnOptional) {
    EXPECT_EQ(send_refusal_line(3, 1400, 1180, DatagramRefusal::TooLarge),
              "Ambrel path#3 send_datagram failed (1400 B, max=Some(1180)): datagram too large");
    EXPECT_EQ(send_refusal_line(0, 9, std::nullopt, DatagramRefusal::Disabled),
              "Ambrel path#0 send_datagram failed (9 B, max=None): datagrams not supported by peer");
}

TEST(PathClock, TickStampIsTwentyFourBits) {
    EXPECT_EQ(tick_stamp((std::uint64_t{1} << 24) * 8), 0u);
    EXPECT_EQ(tick_stamp((std::uint64_t{1} << 24) * 8 - 8), kTickMask);
    EXPECT_TRUE(not_above(0xFFFFF0, 0x10));
    EXPECT_FALSE(not_above(0x10, 0xFFFFF0));
}

}  // namespace
}  // namespace nv::relay
