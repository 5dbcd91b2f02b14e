// The program's NDI output service: one sender thread, the settings push and the deck port
// through the shared slot, and the bounded stop at exit.
#include "app/ndi_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/worker.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "tools/fake_ndi/fake_ndi_log.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;

TEST(NdiOutputService, EmptyUntilStartedThenOneThreadAndABoundedStop) {
    setenv("NEMBRA_NDI_LIBRARY", "/nonexistent/libndi.so.6", 1);
    auto decks = std::make_shared<deck::SharedDeckState>();
    NdiOutputService ndi;
    EXPECT_TRUE(ndi.slot()->empty());
    auto port = ndi.deck_port();
    port->load_waveform(0, "0123456789abcdef0123456789abcdef");  // nothing running: nothing happens
    settings::Settings s;
    ndi.push(s);

    ndi.start(decks, nullptr, std::nullopt);
    ASSERT_FALSE(ndi.slot()->empty());
    ndi.start(decks, nullptr, std::nullopt);  // a second start changes nothing
    s.ndi_enabled = true;
    s.monitor_resolution = 1080;
    ndi.push(s);
    port->set_deck_text(0, "title", "artist");
    port->load_cues(1, "0123456789abcdef0123456789abcdef");

    const auto start = std::chrono::steady_clock::now();
    ndi.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    ndi.shutdown();                           // again: nothing left to stop
    port->set_deck_text(0, "after", "exit");  // the queue is gone: dropped silently
    unsetenv("NEMBRA_NDI_LIBRARY");
}

// The sender stuck in a frame's send with a full queue: the exit gives up after the 1 s send and
// the 1 s wait, leaves the thread, and the thread ends on its own once the send returns.
TEST(NdiOutputService, StalledSenderHoldsTheExitAboutTwoSeconds) {
    nv::test::TempDir dir;
    const auto log = dir / "ndi.log";
    const auto stall = dir / "stall";
    std::ofstream(stall).put('x');
    setenv("NEMBRA_NDI_LIBRARY", NV_FAKE_NDI, 1);
    setenv("FAKE_NDI_LOG", log.c_str(), 1);
    setenv("FAKE_NDI_STALL", stall.c_str(), 1);
    auto decks = std::make_shared<deck::SharedDeckState>();
    {
        NdiOutputService ndi;
        ndi.start(decks, nullptr, std::nullopt);
        settings::Settings s;
        s.ndi_enabled = true;
        s.monitor_resolution = 720;
        ndi.push(s);
        ASSERT_TRUE(nv::test::eventually([&] { return !nv::test::frames_of(nv::test::read_lines(log)).empty(); }));
        auto port = ndi.deck_port();
        for (int i = 0; i < 64; ++i) port->set_deck_text(0, "title", "artist");  // the queue is full

        // A stop that waited for the thread would end only when this lets the send return.
        std::jthread release([&](std::stop_token stop) {
            if (core::sleep_for(stop, 6s)) std::filesystem::remove(stall);
        });
        const auto start = std::chrono::steady_clock::now();
        ndi.shutdown();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 1900ms);
        EXPECT_LT(took, 2600ms);
        const auto again = std::chrono::steady_clock::now();
        ndi.shutdown();  // and again, as the destructor does: nothing left to wait for
        EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms);
        EXPECT_EQ(nv::test::read_lines(log).back().rfind("frame ", 0), 0u);  // still in its send
    }
    std::filesystem::remove(stall);
    EXPECT_TRUE(nv::test::eventually([&] { return nv::test::read_lines(log).back() == "destroy"; }));
    const auto lines = nv::test::read_lines(log);
    EXPECT_EQ(lines.at(lines.size() - 2), "send_destroy");
    EXPECT_EQ(nv::test::frames_of(lines).size(), 1u);  // the stop was seen before another frame
    for (const char* name : {"NEMBRA_NDI_LIBRARY", "FAKE_NDI_LOG", "FAKE_NDI_STALL"}) unsetenv(name);
}

// Titles that change at full rate from the network: with NDI off and no card playing, nothing is
// queued for the idle thread (no full queue, no WARN); the latest is kept for when it starts.
TEST(NdiOutputService, WithNdiOffDeckUpdatesQueueNothing) {
    setenv("NEMBRA_NDI_LIBRARY", "/nonexistent/libndi.so.6", 1);
    log::ScopedCapture capture;
    auto decks = std::make_shared<deck::SharedDeckState>();
    NdiOutputService ndi;
    ndi.start(decks, nullptr, std::nullopt);
    ndi.push(settings::Settings{});
    auto port = ndi.deck_port();
    for (int i = 0; i < 10'000; ++i) {
        port->set_deck_text(static_cast<std::size_t>(i % 6), "title " + std::to_string(i), "artist");
        port->load_waveform(static_cast<std::size_t>(i % 6), "0123456789abcdef0123456789abcdef");
    }
    std::uint64_t dropped = 1;
    ndi.slot()->with([&](const waveform::ndi::NdiOutput& o) { dropped = o.dropped(); });
    EXPECT_EQ(dropped, 0u);
    for (const auto& e : capture.events()) EXPECT_EQ(e.message.find("queue full"), std::string::npos) << e.message;
    ndi.shutdown();
    unsetenv("NEMBRA_NDI_LIBRARY");
}

TEST(NdiOutputService, DeckTextsKeptWhileIdleAreInTheFirstFrameOnceNdiIsOn) {
    nv::test::TempDir dir;
    setenv("NEMBRA_NDI_LIBRARY", NV_FAKE_NDI, 1);
    setenv("FAKE_NDI_LOG", (dir / "ndi.log").c_str(), 1);
    std::mutex mutex;
    std::vector<std::string> titles;
    waveform::ndi::SenderThreadDeps deps;
    deps.render = [&](waveform::ndi::NdiRenderState& r, std::span<std::uint8_t>) {
        std::lock_guard lock(mutex);
        titles.push_back(r.deck_overlay[2].title);
    };
    auto service = waveform::ndi::NdiService::start(std::move(deps));
    const auto& out = *service.output();
    out.set_output_format(32, 18, 60.0);
    for (int i = 0; i < 1000; ++i) out.set_deck_text(2, "title " + std::to_string(i), "artist");
    EXPECT_EQ(out.dropped(), 0u);
    out.set_enabled(true);
    const auto last_title = [&] {
        std::lock_guard lock(mutex);
        return titles.empty() ? std::string() : titles.back();
    };
    ASSERT_TRUE(nv::test::eventually([&] { return !last_title().empty(); }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(titles.front(), "title 999");
    }
    // Rendering, the thread takes updates through its queue.
    out.set_deck_text(2, "live", "artist");
    EXPECT_TRUE(nv::test::eventually([&] { return last_title() == "live"; }));
    service.shutdown();
    for (const char* name : {"NEMBRA_NDI_LIBRARY", "FAKE_NDI_LOG"}) unsetenv(name);
}

TEST(NdiOutputService, SettingsAndDeckStateMapping) {
    settings::Settings s;
    s.ndi_enabled = true;
    s.ndi_full_ui = false;
    s.ndi_window_seconds = 8.0;
    s.monitor_resolution = 1080;
    const auto push = ndi_settings(s);
    EXPECT_TRUE(push.enabled);
    EXPECT_FALSE(push.full_ui);
    EXPECT_EQ(push.window_seconds, 8.0);
    EXPECT_EQ(push.monitor_resolution, 1080u);
    EXPECT_FALSE(push.frame_rate);

    deck::SharedDeckState d;
    d.deck_count = 6;
    d.live_deck = 3;
    d.live_time = 12.5;
    d.frame_rate = 25.0;
    d.deck_records[5].position = 42.0;
    d.deck_records[5].position2 = 1.5;
    d.deck_records[5].bpm = 128.0;
    d.deck_records[5].beat = 3;
    const auto sample = sample_decks(d);
    EXPECT_EQ(sample.deck_count, 6u);
    EXPECT_EQ(sample.live_deck, 3);
    EXPECT_EQ(sample.live_time, 12.5);
    EXPECT_EQ(sample.frame_rate, 25.0);
    EXPECT_EQ(sample.time[5], 42.0);
    EXPECT_EQ(sample.second_time[5], 1.5);
    EXPECT_EQ(sample.bpm[5], 128.0);
    EXPECT_EQ(sample.state[5], 3);
}

}  // namespace
}  // namespace nv::app
