#include "local_yrp/reader_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <stop_token>
#include <thread>

#include "core/log.h"
#include "fixture.h"
#include "testsupport/temp_dir.h"

namespace nv::local_yrp {
namespace {

using namespace test;
namespace ev = msg::yrp_event;
using testtools::YrpShmSender;

struct LoopHarness {
    explicit LoopHarness(YrpShmSender::Shape shape) : sender(name, shape) {
        auto r = open_yrp_region(name);
        if (!r) throw std::runtime_error(r.error().text);
        region = std::move(*r);
        slots.resize(region.deck_slots());
        options.wait_timeout = std::chrono::milliseconds(0);
        options.cache.config_dir = config.path();
        options.clock = &clock;
    }

    // Runs `passes` passes, then asks the loop to stop; `each` runs after every wait.
    LoopEnd run(int passes, std::function<void(int)> each = {}) {
        std::stop_source stop;
        int calls = 0;
        options.stop = stop.get_token();
        options.after_wait = [&] {
            if (calls == passes)
                stop.request_stop();
            else if (each)
                each(calls);
            ++calls;
        };
        auto sender_end = tx;
        return sdk_reader_loop(region, slots, sender_end, options);
    }

    std::vector<msg::YrpEvent> events() { return drain(rx); }

    std::string name = unique_region_name();
    YrpShmSender sender;
    YrpRegion region;
    std::vector<DeckSlotState> slots;
    nv::test::TempDir config;
    core::ManualClock clock;
    ReaderOptions options;
    core::ChannelPair<msg::YrpEvent> channel = core::make_channel<msg::YrpEvent>();
    core::Sender<msg::YrpEvent>& tx = channel.sender;
    core::Receiver<msg::YrpEvent>& rx = channel.receiver;
};

TEST(ReaderLoop, FirstPassSendsEverythingInOrder) {
    LoopHarness h({.layout = 3, .deck_slots = 2});
    auto& s = h.sender;
    const std::string key = yrp_wire::track_key("abc");
    ASSERT_EQ(key, "900150983cd24fb0d6963f7d28e17f72");
    nv::test::write_file(h.config / "peaks.rwf", peak_file());
    nv::test::write_file(h.config / "grid.bg", [&] {
        auto b = beatgrid_file(key);
        return std::string(b.begin(), b.end());
    }());
    // Written in another order than the pass reads them.
    s.write(s.cues(0), cues_record({{1.0, "Drop", true}}));
    s.write(s.waveform(0), file_ref_record((h.config / "peaks.rwf").string()));
    s.write(s.beatgrid(0), file_ref_record((h.config / "grid.bg").string()));
    s.write(s.deck(1), time_record(3.0, /*sender's deck field*/ 0));
    s.write(s.deck(0), time_record(1.0));
    s.write(s.metadata(0), metadata_record("abc"));
    s.write(s.control(), control_record(0.25));
    s.push_event(deck_event_record("loop_exit", 0));

    EXPECT_EQ(h.run(1), LoopEnd::Stopped);
    auto events = h.events();
    ASSERT_EQ(events.size(), 8u);
    for (auto& e : events) EXPECT_EQ(e.source_id, msg::kLocalSourceId);
    EXPECT_EQ(std::get<ev::Mixer>(events[0].kind).crossfader, 0.25);
    EXPECT_EQ(std::get<ev::Metadata>(events[1].kind), (ev::Metadata{1, "abc", "Artist of abc", "", "/music/abc.mp3"}));
    EXPECT_EQ(std::get<ev::Time>(events[2].kind).player, 1);
    EXPECT_EQ(std::get<ev::WaveformReady>(events[3].kind).hash, key);
    EXPECT_EQ(std::get<ev::BeatgridReady>(events[4].kind).hash, key);
    EXPECT_EQ(std::get<ev::CuesReady>(events[5].kind).hash, key);
    const auto& t2 = std::get<ev::Time>(events[6].kind);
    EXPECT_EQ(t2.player, 2);  // deck slot, not the packet's deck field
    EXPECT_EQ(t2.position, 3.0);
    EXPECT_EQ(std::get<ev::DeckEvent>(events[7].kind), (ev::DeckEvent{1, "loop_exit", {}}));
    EXPECT_EQ(h.slots[0].track_key, key);
}

// The wait for the sender's semaphore ends as soon as a stop is requested, not at its timeout.
TEST(ReaderLoop, AStopEndsTheWaitAtOnce) {
    LoopHarness h(YrpShmSender::Shape{});
    h.options.wait_timeout = std::chrono::seconds(30);
    std::stop_source stop;
    h.options.stop = stop.get_token();
    auto tx = h.tx;
    std::promise<LoopEnd> ended;
    std::jthread loop([&] { ended.set_value(sdk_reader_loop(h.region, h.slots, tx, h.options)); });
    auto result = ended.get_future();
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // waiting
    stop.request_stop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), LoopEnd::Stopped);
}

TEST(ReaderLoop, OnlyChangedNonEmptyRecordsCount) {
    LoopHarness h({.layout = 1, .deck_slots = 1});
    auto& s = h.sender;
    s.write(s.control(), control_record(0.5));
    EXPECT_EQ(h.run(3), LoopEnd::Stopped);
    EXPECT_EQ(h.events().size(), 1u);  // read three times, sent once

    s.write(s.control(), {});         // new sequence, empty payload: no event, no activity
    s.write(s.deck(0), Bytes{0xc1});  // does not decode: skipped, not retried
    EXPECT_EQ(h.run(2), LoopEnd::Stopped);
    EXPECT_TRUE(h.events().empty());

    s.write(s.deck(0), time_record(2.0));
    EXPECT_EQ(h.run(1), LoopEnd::Stopped);
    EXPECT_EQ(h.events().size(), 1u);
}

TEST(ReaderLoop, QuietForMoreThanSixtySecondsGivesUp) {
    LoopHarness h({.layout = 2, .deck_slots = 1});
    // 59 s steps with a change every time never time out.
    EXPECT_EQ(h.run(5,
                    [&](int i) {
                        h.clock.advance(std::chrono::seconds(59));
                        h.sender.write(h.sender.deck(0), time_record(i));
                    }),
              LoopEnd::Stopped);
    EXPECT_EQ(h.events().size(), 5u);

    // Exactly 60 s of quiet is not enough; a little more is.
    int steps = 0;
    auto end = h.run(4, [&](int i) {
        ++steps;
        h.clock.advance(i == 0 ? std::chrono::nanoseconds(std::chrono::seconds(60))
                               : std::chrono::nanoseconds(std::chrono::milliseconds(500)));
    });
    EXPECT_EQ(end, LoopEnd::Reattach);
    EXPECT_EQ(steps, 2);
}

TEST(ReaderLoop, RetiredMagicEndsAtTheNextPass) {
    LoopHarness h({.layout = 3, .deck_slots = 1});
    auto end = h.run(3, [&](int i) {
        if (i == 0) {
            h.sender.write(h.sender.control(), control_record(0.1));
            h.sender.retire();
        }
    });
    EXPECT_EQ(end, LoopEnd::Reattach);
    EXPECT_TRUE(h.events().empty());  // the pass that saw the new magic never ran
}

TEST(ReaderLoop, ClosedChannelEndsTheLoop) {
    LoopHarness h({.layout = 3, .deck_slots = 1});
    h.sender.write(h.sender.control(), control_record(0.1));
    { auto gone = std::move(h.channel.receiver); }
    EXPECT_EQ(h.run(5), LoopEnd::ChannelClosed);
}

TEST(ReaderLoop, LostRingEventsAreReportedOnce) {
    LoopHarness h({.layout = 3, .deck_slots = 1});
    log::ScopedCapture capture;
    for (int i = 0; i < 300; ++i) h.sender.push_event(deck_event_record("beat", 0));
    EXPECT_EQ(h.run(2), LoopEnd::Stopped);
    EXPECT_EQ(h.events().size(), 256u);
    std::size_t warnings = 0;
    for (const auto& e : capture.events())
        if (e.message.starts_with("Local YRP: missed")) {
            ++warnings;
            EXPECT_EQ(e.level, log::Level::Warn);
            EXPECT_EQ(e.message, "Local YRP: missed 44 deck events (fell behind the sender)");
        }
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace nv::local_yrp

namespace nv::local_yrp {
namespace {

TEST(ReaderLoop, WaveformBeforeTitleIsTakenUpWhenTheTitleArrives) {
    LoopHarness h({.layout = 2, .deck_slots = 1});
    auto& s = h.sender;
    nv::test::write_file(h.config / "w.rwf", peak_file());
    s.write(s.waveform(0), file_ref_record((h.config / "w.rwf").string()));
    EXPECT_EQ(h.run(1), LoopEnd::Stopped);
    EXPECT_TRUE(h.events().empty());

    s.write(s.metadata(0), metadata_record("Late title"));
    EXPECT_EQ(h.run(2), LoopEnd::Stopped);
    auto events = h.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ev::Metadata>(events[0].kind));
    EXPECT_EQ(std::get<ev::WaveformReady>(events[1].kind).hash, yrp_wire::track_key("Late title"));
}

TEST(ReaderLoop, CuesRecordOfLayoutOneIsNeverRead) {
    // In layout 1 the index a cues record would have is the next slot's "deck" record.
    LoopHarness h({.layout = 1, .deck_slots = 2});
    h.sender.write(h.sender.metadata(0), metadata_record("abc"));
    h.sender.write(5, cues_record({{1.0, "x", true}}));
    EXPECT_EQ(h.run(1), LoopEnd::Stopped);
    for (const auto& e : h.events()) EXPECT_FALSE(std::holds_alternative<ev::CuesReady>(e.kind));
    EXPECT_FALSE(std::filesystem::exists(h.config / "cache" / (yrp_wire::track_key("abc") + ".cues")));
}

}  // namespace
}  // namespace nv::local_yrp

namespace nv::local_yrp {
namespace {

// Warnings of events missed, summed.
std::uint64_t missed_in(const log::ScopedCapture& capture, std::size_t* warnings = nullptr) {
    std::uint64_t sum = 0;
    std::size_t n = 0;
    for (const auto& e : capture.events()) {
        unsigned long long count = 0;
        if (std::sscanf(e.message.c_str(), "Local YRP: missed %llu deck events (fell behind the sender)", &count) != 1)
            continue;
        EXPECT_EQ(e.level, log::Level::Warn);
        sum += count;
        ++n;
    }
    if (warnings) *warnings = n;
    return sum;
}

// Bursts written between two passes: what the ring no longer holds is warned about with its
// count, a burst the ring holds is not.
TEST(ReaderLoop, BurstsBetweenPassesWarnWithTheCountLost) {
    for (const auto& [burst, lost] : {std::pair{256, 0}, {300, 44}, {600, 344}}) {
        SCOPED_TRACE(burst);
        LoopHarness h({.layout = 3, .deck_slots = 1});
        log::ScopedCapture capture;
        EXPECT_EQ(h.run(3,
                        [&](int pass) {
                            if (pass == 1)
                                for (int i = 0; i < burst; ++i)
                                    h.sender.push_event(deck_event_record("beat", 0, {double(i)}));
                        }),
                  LoopEnd::Stopped);
        const auto events = h.events();
        ASSERT_EQ(events.size(), 256u);
        EXPECT_EQ(std::get<ev::DeckEvent>(events.front().kind).values, std::vector<double>{double(lost)});
        std::size_t warnings = 0;
        EXPECT_EQ(missed_in(capture, &warnings), std::uint64_t(lost));
        EXPECT_EQ(warnings, lost ? 1u : 0u);
    }
}

// Our own sender on another thread, woken readers and all: every event is either delivered, in
// order and once, or counted in a warning; a sender the reader keeps up with causes none.
TEST(ReaderLoop, ASenderOverrunningTheRingIsAccountedFor) {
    for (const bool overrun : {true, false}) {
        SCOPED_TRACE(overrun ? "overrunning" : "paced");
        LoopHarness h({.layout = 3, .deck_slots = 1});
        log::ScopedCapture capture;
        std::stop_source stop;
        h.options.stop = stop.get_token();
        h.options.wait_timeout = std::chrono::milliseconds(500);
        auto tx = h.tx;
        std::jthread loop([&] { sdk_reader_loop(h.region, h.slots, tx, h.options); });
        std::vector<double> seen;
        auto take = [&](std::size_t until, std::chrono::milliseconds patience) {
            const auto end = std::chrono::steady_clock::now() + patience;
            while (seen.size() < until && std::chrono::steady_clock::now() < end)
                if (auto e = h.rx.recv_timeout(std::chrono::milliseconds(20)))
                    if (auto* d = std::get_if<ev::DeckEvent>(&e->kind)) seen.push_back(d->values.at(0));
        };
        const int bursts = 20, burst = overrun ? 1000 : 200;
        int pushed = 0;
        for (int b = 0; b < bursts; ++b) {
            for (int i = 0; i < burst; ++i) h.sender.push_event(deck_event_record("beat", 0, {double(pushed++)}));
            if (!overrun) take(static_cast<std::size_t>(pushed), std::chrono::seconds(5));
        }
        take(static_cast<std::size_t>(pushed), std::chrono::milliseconds(300));
        stop.request_stop();
        loop.join();
        take(static_cast<std::size_t>(pushed), std::chrono::milliseconds(0));
        for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << i;
        EXPECT_EQ(seen.size() + missed_in(capture), static_cast<std::size_t>(pushed));
        if (overrun) {
            EXPECT_GT(missed_in(capture), 0u);
        } else {
            EXPECT_EQ(missed_in(capture), 0u);
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(pushed));
        }
    }
}

}  // namespace
}  // namespace nv::local_yrp
