#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;

TEST(ProcessingThread, RunsUntilStoppedAndEndsWhenTheRoadsAreGone) {
    nv::log::ScopedCapture capture;
    Harness h;
    h.assign(1, kSource, 1);
    auto events = nv::core::make_channel<msg::YrpEvent>();
    auto runtime = ProcessingRuntime::start(h.ctx, events.receiver);
    ASSERT_TRUE(runtime);
    msg::yrp_event::Time t;
    t.player = 1;
    t.position = 3.0;
    events.sender.send({kSource, t});
    // The first accepted event goes through the output stage: the first track publication.
    auto first = h.network_rx.recv_timeout(std::chrono::seconds(5));
    ASSERT_TRUE(first);
    runtime = std::unexpected(nv::core::Error{});  // stops and joins without any further event
    EXPECT_EQ(h.state().deck_records[0].position.load(), 3.0);
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "Starting YRP processing thread"));

    std::jthread again([ctx = h.ctx, rx = events.receiver](std::stop_token stop) mutable {
        yrp_processing_thread(std::move(stop), std::move(ctx), std::move(rx));
    });
    events = {};  // every sender gone: the thread ends by itself
    again.join();
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Error receiving YRP event: channel is closed"));
}

TEST(ProcessingThread, TcnetGetsTrackAndMixerWhileRunning) {
    Harness h;
    h.assign(1, kSource, 1);
    h.state().mixer_source_id = kSource;
    msg::yrp_event::Mixer m;
    m.upfader_a = 0.5;
    m.upfader_d = 1.0;
    m.crossfader = 0.3;
    h.metadata(1, "Song", "Band");
    h.feed({kSource, m});
    EXPECT_TRUE(drain(h.tcnet_rx).empty());

    h.ctx.network.tcnet_running->store(true);
    h.metadata(1, "Next", "Band");
    h.feed({kSource, m});
    EXPECT_EQ(drain(h.tcnet_rx), (std::vector<msg::TcnetUpdate>{msg::tcnet_update::Track{1, "Band", "Next"},
                                                                msg::tcnet_update::Mixer{{0.5, 0.0, 0.0, 1.0}, 0.3}}));
}

TEST(ProcessingThread, ABacklogOfOtherDecksReportsRunsTheOutputStageOncePerWake) {
    // Every output stage announces the live deck's next cue through a channel an ordinary thread
    // locks; run once per event, a flood from deck 2 would make as many announcements.
    Harness h;
    h.assign(1, kSource, 1);
    h.assign(2, kSource, 2);
    h.state().live_deck = 1;
    h.cue_list->set({{"Song", {msg::CueEntry{"Drop", 100.0, 0.0, 1, false}}}});
    auto events = nv::core::make_channel<msg::YrpEvent>();
    events.sender.send({kSource, msg::yrp_event::Metadata{1, "Song", "Band", "", ""}});
    msg::yrp_event::Time t;
    t.player = 1;
    t.position = 10.0;
    t.bpm = 120.0;
    events.sender.send({kSource, t});
    constexpr int kFlood = 10'000;
    t.player = 2;
    for (int i = 1; i <= kFlood; ++i) {
        t.position = i * 1e-3;
        events.sender.send({kSource, t});
    }
    auto runtime = ProcessingRuntime::start(h.ctx, events.receiver);
    ASSERT_TRUE(runtime);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.state().deck_records[1].position.load() != kFlood * 1e-3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runtime = std::unexpected(nv::core::Error{});
    EXPECT_EQ(h.state().deck_records[0].position.load(), 10.0);
    EXPECT_EQ(h.state().deck_records[1].position.load(), kFlood * 1e-3);
    const auto announced = only<msg::deck_command::NextCueInfo>(drain(h.deck_rx));
    ASSERT_FALSE(announced.empty());
    EXPECT_LT(announced.size(), 10u);
    EXPECT_EQ(announced.back(), (msg::deck_command::NextCueInfo{"Drop", 90, false}));
}
