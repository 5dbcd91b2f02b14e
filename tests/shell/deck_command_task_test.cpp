#include "app/shell/deck_command_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <thread>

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

}  // namespace
}  // namespace nv::shell
