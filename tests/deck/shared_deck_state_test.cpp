#include "deck/shared_deck_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using nv::deck::SharedDeckState;

TEST(SharedDeckState, FreshRecordFollowsOwnPlayersOfNoSource) {
    SharedDeckState s;
    EXPECT_EQ(s.deck_count.load(), 4);
    EXPECT_EQ(s.frame_rate.load(), 30.0);
    EXPECT_EQ(s.live_pitch.load(), 1.0);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.deck_records[i].pair.load().player, i + 1);
        EXPECT_EQ(s.deck_records[i].pair.load().sender, 0u);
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

TEST(SharedDeckState, TitleOfDeckNumbers) {
    SharedDeckState s;
    EXPECT_TRUE(s.deck_titles[2].try_write("A"));
    EXPECT_EQ(s.title_of(3), "A");
    EXPECT_EQ(s.title_of(0), "");
    EXPECT_EQ(s.title_of(7), "");
}

TEST(SharedDeckState, PairCellChangesOneHalfAndKeepsTheOther) {
    nv::deck::PairCell cell;
    cell.store({0xC0A80105, 3});
    cell.set_player(4);
    EXPECT_EQ(cell.load(), (nv::deck::SourcePair{0xC0A80105, 4}));
    cell.set_sender(0xFFFFFFFF);
    EXPECT_EQ(cell.load(), (nv::deck::SourcePair{0xFFFFFFFF, 4}));
}

// A pick moves sender and player together: a reader beside it meets one pick or the other, never
// one's sender with the other's player.
TEST(SharedDeckState, PairCellIsNeverReadHalfChanged) {
    using nv::deck::SourcePair;
    nv::deck::PairCell cell;
    const SourcePair a{0x7F000001, 1}, b{0x7F000003, 2};
    cell.store(a);
    std::atomic<bool> done{false};
    std::thread picker([&] {
        for (int i = 0; i < 200'000; ++i) cell.store(i % 2 ? a : b);
        done = true;
    });
    std::uint64_t torn = 0, reads = 0;
    while (!done.load()) {
        const auto held = cell.load();
        torn += held != a && held != b;
        ++reads;
    }
    picker.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
}

TEST(SharedDeckState, HeardPairsKeepEachPlayersLastSecondAndGiveUpTheOldestNobodyFollows) {
    using nv::deck::SourcePair;
    constexpr std::int64_t kNow = 1'767'042'250;
    nv::deck::HeardPairs heard;
    const SourcePair a1{0x7F000001, 1}, a2{0x7F000001, 2}, b1{0x7F000003, 1};
    EXPECT_EQ(heard.last(a1, kNow), std::nullopt);
    heard.note({0, 1}, kNow);  // no sender
    EXPECT_EQ(heard.last({0, 1}, kNow), std::nullopt);
    heard.note(a1, kNow - 300);
    heard.note(a2, kNow - 200);
    heard.note(b1, kNow - 100);
    heard.note(a2, kNow - 1);
    EXPECT_EQ(heard.last(a1, kNow), kNow - 300) << "one sender's players are apart";
    EXPECT_EQ(heard.last(a2, kNow), kNow - 1);
    EXPECT_EQ(heard.last(b1, kNow), kNow - 100);
    EXPECT_EQ(heard.last({0x7F000001, 3}, kNow), std::nullopt);
    // A clock set back a little reads as ahead, not as half a year ago; a hundred days back reads right.
    EXPECT_EQ(heard.last(a2, kNow - 60), kNow - 1);
    EXPECT_EQ(heard.last(a1, kNow + 86'400 * 100), kNow - 300);

    // Every slot taken: a newcomer takes the slot heard longest ago that no deck follows.
    const SourcePair followed[] = {a1};
    for (std::uint32_t n = 0; n < nv::deck::HeardPairs::kSlots - 3; ++n)
        heard.note({0x0A000001 + n, 1}, kNow + n, followed);
    heard.note({0x0B000001, 1}, kNow + 100, followed);
    EXPECT_EQ(heard.last({0x0B000001, 1}, kNow + 100), kNow + 100);
    EXPECT_EQ(heard.last(a1, kNow + 100), kNow - 300) << "followed: kept though the oldest";
    EXPECT_EQ(heard.last(b1, kNow + 100), std::nullopt);
    EXPECT_EQ(heard.last(a2, kNow + 100), kNow - 1);
}

TEST(SharedDeckState, AudioClockPublishersNeverWaitAndTheLastValuesOfBothGetThrough) {
    // Deck processing and the live-deck subscriber publish at once: one that finds the other
    // storing leaves its values to it, and none of them may be lost.
    SharedDeckState s;
    constexpr int kRounds = 200'000;
    std::atomic<int> ready{0};
    const auto publisher = [&](auto write) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 1; i <= kRounds; ++i) {
            write(i);
            s.publish_audio_clock();
        }
    };
    std::thread processing(publisher, [&](int i) { s.live_time = i; });
    std::thread subscriber(publisher, [&](int i) { s.live_deck = static_cast<std::uint8_t>(i % 6 + 1); });
    processing.join();
    subscriber.join();
    const auto clock = s.audio_clock.load();
    EXPECT_EQ(clock.live_time, kRounds);
    EXPECT_EQ(clock.live_deck, kRounds % 6 + 1);
}
