#include <gtest/gtest.h>

#include "link/discovery/broadcast.h"

namespace {

using namespace std::chrono_literals;
using nv::link::AliveGrid;
using nv::link::Instant;

// Rounds that end at the given offsets from the first, each put off by as much as a RESPONSE
// just before it asked: the next round is due a period after the one before was due.
TEST(AliveGrid, RoundsPutOffByAnswersKeepToTheGrid) {
    struct Case {
        const char* what;
        std::vector<std::chrono::milliseconds> ends;  // when each round ended, from the first
        std::vector<std::chrono::milliseconds> due;   // when the grid says the next is due
    };
    const Case cases[] = {
        {"on time", {0ms, 100ms, 200ms}, {100ms, 200ms, 300ms}},
        {"each put off by 50 ms", {0ms, 150ms, 250ms, 350ms}, {100ms, 200ms, 300ms, 400ms}},
        {"one late, the next on time", {0ms, 140ms, 200ms}, {100ms, 200ms, 300ms}},
        {"later than a period starts again", {0ms, 230ms, 330ms}, {100ms, 330ms, 430ms}},
    };
    for (const auto& c : cases) {
        AliveGrid grid;
        const Instant start{10s};
        for (std::size_t i = 0; i < c.ends.size(); ++i)
            EXPECT_EQ(grid.after_round(start + c.ends[i], 100ms), start + c.due[i]) << c.what << ", round " << i;
    }
}

TEST(AliveGrid, ARestartTimesTheNextRoundFromItself) {
    AliveGrid grid;
    const Instant start{10s};
    EXPECT_EQ(grid.after_round(start, 100ms), start + 100ms);
    grid.restart();
    EXPECT_EQ(grid.after_round(start + 130ms, 100ms), start + 230ms);
}

}  // namespace
