#include "app/shell/deck_command_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <string>
#include <thread>
#include <vector>

#include "qt_app.h"

namespace nv::shell {
namespace {

TEST(DeckCommandTask, CommandsFromAnotherThreadRunOnTheUiThreadInOrder) {
    auto& app = testing::qt_app();
    auto [tx, rx] = core::make_channel<msg::DeckCommand>();
    (void)tx.send(msg::deck_command::ReloadDeck{1});  // before the task exists
    std::vector<int> seen;
    QThread* ui = QThread::currentThread();
    bool off_thread = false;
    DeckCommandTask task(
        std::move(rx),
        [&](const msg::DeckCommand& c) {
            off_thread |= QThread::currentThread() != ui;
            seen.push_back(std::get<msg::deck_command::ReloadDeck>(c).deck);
        },
        &app);
    std::thread sender([tx = tx]() mutable {
        for (int i = 2; i <= 50; ++i) (void)tx.send(msg::deck_command::ReloadDeck{static_cast<std::uint8_t>(i)});
    });
    sender.join();
    QElapsedTimer clock;
    clock.start();
    while (seen.size() < 50 && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    EXPECT_FALSE(off_thread);
    // Idle: nothing waits in the loop and nothing runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(task.drain(), 0u);
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DeckCommandTask, ADrainPostedBeforeTheTaskWentDoesNothing) {
    auto& app = testing::qt_app();
    auto [tx, rx] = core::make_channel<msg::DeckCommand>();
    int ran = 0;
    {
        DeckCommandTask task(
            std::move(rx), [&](const msg::DeckCommand&) { ++ran; }, &app);
        (void)tx.send(msg::deck_command::ReloadDeck{1});
    }
    (void)tx.send(msg::deck_command::ReloadDeck{2});
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

// A record-cue burst: the refreshes a drain takes run once per deck, after its other commands
// (they read the rows as they are then); a drain takes a batch at most and leaves the rest to the
// next turn of the loop.
TEST(DeckCommandTask, ARunOfCueRefreshesRunsOncePerDeckAndADrainTakesABatch) {
    auto& app = testing::qt_app();
    auto [tx, rx] = core::make_channel<msg::DeckCommand>();
    namespace dc = msg::deck_command;
    std::vector<std::string> seen;
    DeckCommandTask task(
        std::move(rx),
        [&](const msg::DeckCommand& c) {
            if (const auto* r = std::get_if<dc::RefreshDeckCues>(&c))
                seen.push_back("refresh " + std::to_string(r->deck));
            if (const auto* r = std::get_if<dc::ReloadDeck>(&c)) seen.push_back("reload " + std::to_string(r->deck));
            if (std::holds_alternative<dc::NextCueInfo>(c)) seen.push_back("next cue");
        },
        &app, std::chrono::milliseconds(0));
    for (int i = 0; i < 100; ++i) {
        (void)tx.send(dc::RefreshDeckCues{static_cast<std::uint8_t>(1 + i % 2)});
        if (i % 10 == 0) (void)tx.send(dc::NextCueInfo{});
    }
    (void)tx.send(dc::ReloadDeck{3});
    (void)tx.send(dc::RefreshDeckCues{1});
    EXPECT_EQ(task.drain(), 112u);
    std::vector<std::string> expected(10, "next cue");
    for (const char* after : {"reload 3", "refresh 1", "refresh 2"}) expected.push_back(after);
    EXPECT_EQ(seen, expected);

    seen.clear();
    const std::size_t sent = 3 * DeckCommandTask::kDrainBatch;
    for (std::size_t i = 0; i < sent; ++i) (void)tx.send(dc::ReloadDeck{4});
    EXPECT_EQ(task.drain(), DeckCommandTask::kDrainBatch);
    EXPECT_EQ(seen.size(), DeckCommandTask::kDrainBatch);
    // The rest arrives through the loop, a batch a turn.
    QElapsedTimer clock;
    clock.start();
    while (seen.size() < sent && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(seen.size(), sent);
}

// Cues added one by one each ask for their deck's rows and the Cue List to be read again: a
// drain's worth of asks reads each once, after the other commands the drain took, and the next
// reads wait for the gap since the last ones, however many drains come between.
TEST(DeckCommandTask, CueRefreshesRunOnceADrainAndAGapApart) {
    auto& app = testing::qt_app();
    auto [tx, rx] = core::make_channel<msg::DeckCommand>();
    namespace dc = msg::deck_command;
    std::vector<std::string> seen;
    DeckCommandTask task(
        std::move(rx),
        [&](const msg::DeckCommand& c) {
            if (std::holds_alternative<dc::RefreshCueList>(c)) seen.push_back("list");
            if (const auto* r = std::get_if<dc::RefreshDeckCues>(&c)) seen.push_back("deck " + std::to_string(r->deck));
            if (std::holds_alternative<dc::NextCueInfo>(c)) seen.push_back("next cue");
        },
        &app, std::chrono::milliseconds(300));
    const auto burst = [&] {
        for (int i = 0; i < 50; ++i) {
            (void)tx.send(dc::RefreshDeckCues{1});
            (void)tx.send(dc::RefreshCueList{});
        }
    };
    burst();
    (void)tx.send(dc::NextCueInfo{});
    EXPECT_EQ(task.drain(), 101u);
    EXPECT_EQ(seen, (std::vector<std::string>{"next cue", "deck 1", "list"}));
    // Drains right after: their commands run, their reads wait.
    seen.clear();
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < 5; ++n) {
        burst();
        (void)tx.send(dc::RefreshDeckCues{3});
        (void)tx.send(dc::NextCueInfo{});
        task.drain();
    }
    EXPECT_EQ(seen, std::vector<std::string>(5, "next cue"));
    while (seen.size() < 8 && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(seen, (std::vector<std::string>{"next cue", "next cue", "next cue", "next cue", "next cue", "deck 1",
                                              "deck 3", "list"}));
    // Nothing more is read until asked.
    const auto until = clock.elapsed() + 500;
    while (clock.elapsed() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(seen.size(), 8u);
}

// A title flood: each datagram brings a new track and a loop for its deck. Of what a drain takes,
// each deck shows only its latest track and loop, and a command that touches a deck's track (a
// reload) sees what came before it; the deck's cue refresh runs once, last, reading the track the
// deck has then.
TEST(DeckCommandTask, OnlyTheLatestTrackAndLoopOfADeckRunInADrain) {
    auto& app = testing::qt_app();
    auto [tx, rx] = core::make_channel<msg::DeckCommand>();
    namespace dc = msg::deck_command;
    std::vector<std::string> seen;
    DeckCommandTask task(
        std::move(rx),
        [&](const msg::DeckCommand& c) {
            if (const auto* t = std::get_if<dc::TrackMetadata>(&c))
                seen.push_back("track " + std::to_string(t->deck) + " " + t->title);
            if (const auto* l = std::get_if<dc::DeckLoop>(&c))
                seen.push_back("loop " + std::to_string(l->deck) + " " + std::to_string(l->start));
            if (const auto* r = std::get_if<dc::RefreshDeckCues>(&c))
                seen.push_back("refresh " + std::to_string(r->deck));
            if (const auto* r = std::get_if<dc::ReloadDeck>(&c)) seen.push_back("reload " + std::to_string(r->deck));
            if (std::holds_alternative<dc::NextCueInfo>(c)) seen.push_back("next cue");
        },
        &app, std::chrono::milliseconds(0));
    const auto track = [](std::uint8_t deck, int n) {
        return dc::TrackMetadata{"T" + std::to_string(n), "A", "", deck};
    };
    const auto loop = [](std::uint8_t deck, int n) {
        return dc::DeckLoop{std::nullopt, std::nullopt, static_cast<double>(n), 0.0, deck};
    };
    (void)tx.send(dc::RefreshDeckCues{1});
    for (int i = 0; i < 1000; ++i) {
        (void)tx.send(track(1, i));
        (void)tx.send(loop(1, i));
        if (i % 100 == 0) (void)tx.send(dc::NextCueInfo{});
        if (i == 500) (void)tx.send(track(2, i));
    }
    (void)tx.send(dc::RefreshDeckCues{1});
    (void)tx.send(dc::RefreshDeckCues{1});
    (void)tx.send(dc::ReloadDeck{1});
    (void)tx.send(track(1, 1000));
    EXPECT_EQ(task.drain(), 2016u);
    std::vector<std::string> expected(10, "next cue");
    for (const char* after :
         {"track 2 T500", "track 1 T999", "loop 1 999.000000", "reload 1", "track 1 T1000", "refresh 1"})
        expected.push_back(after);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace nv::shell
