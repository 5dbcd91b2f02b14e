#include "yrp/time_ordering.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "packets.h"

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

const SenderAddress kA{0x0A000002, 5000};
const Time t0 = Time{} + 1h;

struct Step {
    std::uint8_t deck;
    std::optional<std::uint8_t> ord;
    std::chrono::milliseconds at;
    bool passed;
    double position = 1.0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::uint64_t used, late, duplicate, missing;
};

yrp_wire::YrpTimePacket packet(const Step& s) {
    yrp_wire::YrpTimePacket p;
    p.deck = s.deck;
    p.ord = s.ord;
    p.position = s.position;
    return p;
}

TEST(TimeOrdering, PassesDropsAndCounts) {
    const Case cases[] = {
        {"in sequence", {{1, 10, 0ms, true}, {1, 11, 10ms, true}, {1, 12, 20ms, true}}, 3, 0, 0, 0},
        {"gap", {{1, 10, 0ms, true}, {1, 13, 10ms, true}}, 2, 0, 0, 2},
        {"wrap", {{1, 255, 0ms, true}, {1, 0, 10ms, true}}, 2, 0, 0, 0},
        {"late, other deck used", {{1, 10, 0ms, true}, {1, 9, 10ms, false}, {2, 9, 20ms, true}}, 2, 1, 0, 0},
        {"duplicate", {{1, 10, 0ms, true}, {1, 10, 10ms, false}}, 1, 0, 1, 0},
        {"same ord, other contents", {{1, 10, 0ms, true}, {1, 10, 10ms, true, 2.0}}, 2, 0, 0, 0},
        {"late after 150 ms is used", {{1, 10, 0ms, true}, {1, 9, 150ms, true}}, 2, 0, 0, 0},
        {"no ord", {{1, std::nullopt, 0ms, true}, {1, std::nullopt, 1ms, true}}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeOrdering ordering;
        for (const auto& s : c.steps) {
            const auto record = test::time_record(s.deck, s.ord, s.position);
            EXPECT_EQ(ordering.accept(packet(s), record, kA, t0 + s.at), s.passed);
        }
        if (c.used + c.late + c.duplicate + c.missing == 0) {
            EXPECT_TRUE(ordering.stats().empty());
            continue;
        }
        const auto& st = ordering.stats().at(kA);
        EXPECT_EQ(st.used, c.used);
        EXPECT_EQ(st.late, c.late);
        EXPECT_EQ(st.duplicate, c.duplicate);
        EXPECT_EQ(st.missing, c.missing);
    }
    // Ord 10 then 9 150 ms apart: the sender's last Ord becomes 9.
    TimeOrdering ordering;
    ordering.accept(packet({1, 10, 0ms, true}), test::time_record(1, 10), kA, t0);
    ordering.accept(packet({1, 9, 0ms, true}), test::time_record(1, 9), kA, t0 + 150ms);
    EXPECT_EQ(ordering.stats().at(kA).last_ord, 9);
}

TEST(TimeOrdering, SummaryOncePerMinuteForSendersWithTrouble) {
    log::ScopedCapture capture;
    TimeOrdering ordering;
    const SenderAddress quiet{0x0A000003, 6000};
    auto send = [&](const SenderAddress& from, std::uint8_t ord, Time at) {
        return ordering.accept(packet({1, ord, 0ms, true}), test::time_record(1, ord), from, at);
    };
    send(kA, 10, t0);
    EXPECT_FALSE(send(kA, 9, t0 + 10ms));
    send(quiet, 1, t0 + 20ms);
    send(quiet, 2, t0 + 59s);
    EXPECT_TRUE(capture.events().empty());
    send(quiet, 3, t0 + 60s);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message,
              "YRP deck packets from 10.0.0.2:5000 in the last 60s: 1 used, 1 late (dropped), 0 duplicate (dropped), "
              "0 missing");
    // Counters start again from 0; the silent sender is pruned at the next summary.
    EXPECT_EQ(ordering.stats().at(quiet).used, 0u);
    send(quiet, 4, t0 + 121s);
    EXPECT_EQ(capture.events().size(), 1u);
    EXPECT_FALSE(ordering.stats().contains(kA));
}

TEST(TimeOrdering, TablesStayBoundedWhateverTheSenders) {
    TimeOrdering ordering;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        const SenderAddress from{0x0A000000 + i, 1};
        EXPECT_TRUE(ordering.accept(packet({static_cast<std::uint8_t>(i), 1, 0ms, true}),
                                    test::time_record(static_cast<std::uint8_t>(i), 1), from, t0));
    }
    EXPECT_LE(ordering.stats().size(), TimeOrdering::kMaxSenders);
    EXPECT_LE(ordering.deck_entries(), TimeOrdering::kMaxDeckEntries);
}

}  // namespace
}  // namespace nv::yrp
