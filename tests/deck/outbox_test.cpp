#include "deck/outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "harness.h"

namespace msg = nv::msg;
namespace dc = msg::deck_command;
namespace nc = msg::cmd;

using namespace nv::deck;
using namespace nv::deck::testing;
using namespace std::chrono_literals;

namespace {

// A receiver's side that holds up whoever sends on its channel, as a lock held by a thread that
// lost its core does: the channel calls its wakers on the sending thread.
class Stall {
public:
    template <typename T>
    explicit Stall(const nv::core::Receiver<T>& receiver)
        : registration_(receiver.add_waker([this] {
              std::unique_lock lock(mutex_);
              ++entered_;
              changed_.notify_all();
              changed_.wait(lock, [this] { return !held_; });
          })) {}
    ~Stall() { release(); }

    void wait_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = true;
    int entered_ = 0;
    nv::core::WakerRegistration registration_;
};

// The live deck playing over its cues: every step announces the next cue, every beat the tempo.
void play(Harness& h, int from, int to, std::vector<double>* step_us = nullptr) {
    for (int i = from; i < to; ++i) {
        h.clock.advance(20ms);
        const auto start = std::chrono::steady_clock::now();
        h.time(1, 1.0 + i * 0.02, 120.0, static_cast<std::uint8_t>(i / 25 % 4 + 1), 300.0, 2.0 + i * 0.04);
        if (step_us)
            step_us->push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
}

void set_up_show(Harness& h) {
    h.assign(1, kSource, 1);
    h.state().live_deck = 1;
    h.ctx.network.track_logging->store(true);
    msg::CueMap cues;
    for (int i = 0; i < 8; ++i) cues["Song"].push_back(msg::CueEntry{"Cue " + std::to_string(i), 1.5 + i, 0.0, std::uint32_t(i + 1), false});
    h.cue_list->set(std::move(cues));
    h.metadata(1, "Song", "A band whose name is long enough to leave the short-string buffer");
}

template <typename T>
std::vector<T> wait_for(nv::core::Receiver<T>& rx, std::size_t count) {
    std::vector<T> items;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (items.size() < count && std::chrono::steady_clock::now() < deadline)
        if (auto item = rx.recv_timeout(100ms)) items.push_back(std::move(*item));
    return items;
}

}  // namespace

TEST(Outbox, AStalledReceiverHoldsNoProcessingStepAndEveryChannelKeepsItsOrder) {
    constexpr int kSteps = 300;
    // What each channel gets when every send is made on the processing thread itself.
    Harness inline_sends;
    set_up_show(inline_sends);
    inline_sends.clear();
    play(inline_sends, 0, kSteps);
    const auto net = drain(inline_sends.network_rx);
    const auto decks = drain(inline_sends.deck_rx);
    const auto scripts = drain(inline_sends.script_rx);
    const auto log = drain(inline_sends.track_log_rx);
    ASSERT_GT(only<nc::PublishCue>(net).size(), 200u);
    ASSERT_FALSE(only<nc::SetLinkTempo>(net).empty());

    // The same show with the sends on the outbox's thread, whose network channel is held up for
    // 200 ms, and then its deck channel as well, while the steps go on.
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "network and deck channels held" : "network channel held");
        Harness h;
        set_up_show(h);
        h.processor().start_outbox();
        h.clear();
        std::vector<double> step_us;
        {
            Stall network(h.network_rx);
            std::optional<Stall> deck;
            if (both) deck.emplace(h.deck_rx);
            std::jthread releaser([&] {
                std::this_thread::sleep_for(200ms);
                network.release();
                if (deck) deck->release();
            });
            play(h, 0, kSteps / 2, &step_us);
            network.wait_entered();
            play(h, kSteps / 2, kSteps, &step_us);
        }
        // Nothing was lost or reordered on any channel.
        EXPECT_EQ(wait_for(h.network_rx, net.size()), net);
        EXPECT_EQ(wait_for(h.deck_rx, decks.size()), decks);
        EXPECT_EQ(wait_for(h.script_rx, scripts.size()), scripts);
        EXPECT_EQ(wait_for(h.track_log_rx, log.size()), log);
        EXPECT_EQ(h.proc->context().state->live_time.load(), inline_sends.state().live_time.load());

        // The bound: no step waited for the held channel (each one is a few microseconds).
        std::sort(step_us.begin(), step_us.end());
        const double p99 = step_us[step_us.size() * 99 / 100];
        const double worst = step_us.back();
        std::printf("processing step while a receiver is held: p99 %.1f us, max %.1f us\n", p99, worst);
        EXPECT_LT(p99, 1000.0);
        EXPECT_LT(worst, 50'000.0);  // a quarter of the stall: room for a loaded machine
    }
}

TEST(Outbox, AFullRingDropsTheNewestAndTheSendingThreadSaysHowMany) {
    nv::log::ScopedCapture logs;
    auto [tx, rx] = nv::core::make_channel<msg::DeckCommand>();
    OutboxTargets targets;
    targets.deck_commands = tx;
    Outbox outbox(targets, 8);
    outbox.start();
    const auto fired = [](int i) { return msg::DeckCommand{dc::CueFired{"Cue " + std::to_string(i)}}; };
    std::vector<msg::DeckCommand> delivered;
    {
        Stall stall(rx);
        outbox.post(fired(0));
        stall.wait_entered();  // the sending thread holds cue 0, outside the ring
        for (int i = 1; i < 20; ++i) outbox.post(fired(i));
        EXPECT_EQ(outbox.dropped(), 12u);  // 7 more found a slot
    }
    delivered = wait_for(rx, 8);
    std::vector<msg::DeckCommand> expected;
    for (int i = 0; i < 8; ++i) expected.push_back(fired(i));
    EXPECT_EQ(delivered, expected);

    // A ring with room again takes the next one.
    outbox.post(fired(99));
    EXPECT_EQ(wait_for(rx, 1), std::vector{fired(99)});
    outbox.finish();
    EXPECT_TRUE(logs.contains(nv::log::Level::Warn,
                              "Dropped 12 outgoing messages of YRP processing: their sending thread fell behind"));
    // finish() ends the thread: later posts are sent at once.
    outbox.post(fired(100));
    EXPECT_EQ(drain(rx), std::vector{fired(100)});
}
