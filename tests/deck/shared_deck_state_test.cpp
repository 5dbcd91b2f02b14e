#include "deck/shared_deck_state.h"

#include <gtest/gtest.h>

using nv::deck::SharedDeckState;

TEST(SharedDeckState, FreshRecordFollowsOwnPlayersOfNoSource) {
    SharedDeckState s;
    EXPECT_EQ(s.deck_count.load(), 4);
    EXPECT_EQ(s.frame_rate.load(), 30.0);
    EXPECT_EQ(s.live_pitch.load(), 1.0);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.deck_records[i].player.load(), i + 1);
        EXPECT_EQ(s.deck_records[i].source_id.load(), 0u);
        EXPECT_EQ(s.deck_titles[i].read(), "");
    }
}

TEST(SharedDeckState, EffectiveDeckCount) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 1}, {1, 1}, {4, 4}, {6, 6}, {7, 6}, {255, 6}};
    SharedDeckState s;
    for (auto [raw, effective] : cases) {
        s.deck_count = raw;
        EXPECT_EQ(s.effective_deck_count(), effective) << int(raw);
    }
}

TEST(SharedDeckState, TitleReplaceReportsChange) {
    SharedDeckState s;
    EXPECT_TRUE(s.deck_titles[2].replace("A"));
    EXPECT_FALSE(s.deck_titles[2].replace("A"));
    EXPECT_EQ(s.title_of(3), "A");
    EXPECT_EQ(s.title_of(0), "");
    EXPECT_EQ(s.title_of(7), "");
}
