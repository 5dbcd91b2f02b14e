#include "local_yrp/attach.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "core/log.h"
#include "fixture.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace nv::local_yrp {
namespace {

using namespace std::chrono_literals;
using namespace test;
namespace ev = msg::yrp_event;
using testtools::YrpShmSender;

struct ThreadHarness {
    ThreadHarness() {
        options.region_name = name;
        options.retry_delay = 20ms;
        options.reader.wait_timeout = 5ms;
        options.reader.cache.config_dir = config.path();
    }
    void start() { thread = LocalYrpRuntime::start({channel.sender, options}); }

    // The next event, waiting up to two seconds.
    std::optional<msg::YrpEvent> next() {
        auto e = channel.receiver.recv_timeout(2s);
        if (!e) return std::nullopt;
        return std::move(*e);
    }
    // Waits for a SourceSeen, dropping what comes before it.
    bool source_seen() {
        while (auto e = next())
            if (auto* s = std::get_if<ev::SourceSeen>(&e->kind)) return s->address == "Local";
        return false;
    }

    std::string name = unique_region_name();
    nv::test::TempDir config;
    LocalYrpOptions options;
    core::ChannelPair<msg::YrpEvent> channel = core::make_channel<msg::YrpEvent>();
    LocalYrpRuntime thread;
};

using nv::test::eventually;

TEST(LocalYrpThread, AttachesWhenASenderAppears) {
    log::ScopedCapture capture;
    ThreadHarness h;
    h.start();
    ASSERT_TRUE(h.thread.running());
    std::this_thread::sleep_for(60ms);  // a few failed opens
    EXPECT_EQ(h.channel.receiver.size(), 0u);

    YrpShmSender sender(h.name, {.layout = 3, .deck_slots = 4});
    sender.write(sender.control(), control_record(0.75));
    auto seen = h.next();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->source_id, msg::kLocalSourceId);
    EXPECT_EQ(std::get<ev::SourceSeen>(seen->kind).address, "Local");
    auto mixer = h.next();
    ASSERT_TRUE(mixer);
    EXPECT_EQ(std::get<ev::Mixer>(mixer->kind).crossfader, 0.75);
    EXPECT_TRUE(capture.contains(log::Level::Info, "Local YRP: attached to shared memory (layout v3, 4 decks)"));
    EXPECT_EQ(sender.attach_count(), 1u);

    h.thread.stop();
    EXPECT_FALSE(h.thread.running());
    EXPECT_EQ(sender.attach_count(), 0u);
}

TEST(LocalYrpThread, QuietRegionIsAttachedAgain) {
    core::ManualClock clock;  // first, so it outlives the reader thread that advances it
    ThreadHarness h;
    h.options.reader.clock = &clock;
    h.options.reader.after_wait = [&] { clock.advance(10s); };
    YrpShmSender sender(h.name, {.layout = 2, .deck_slots = 1});
    sender.write(sender.control(), control_record(0.5));
    h.start();
    ASSERT_TRUE(h.source_seen());
    auto mixer = h.next();
    ASSERT_TRUE(mixer && std::holds_alternative<ev::Mixer>(mixer->kind));
    // Seven quiet passes later the region is given up and found again; the new attach reads
    // every record afresh.
    ASSERT_TRUE(h.source_seen());
    auto again = h.next();
    ASSERT_TRUE(again && std::holds_alternative<ev::Mixer>(again->kind));
    EXPECT_LE(sender.attach_count(), 1u);
}

TEST(LocalYrpThread, RetiredRegionLeadsToItsReplacement) {
    ThreadHarness h;
    std::optional<YrpShmSender> old_sender;
    old_sender.emplace(h.name, YrpShmSender::Shape{.layout = 2, .deck_slots = 2});
    h.start();
    ASSERT_TRUE(h.source_seen());

    YrpShmSender replacement(h.name, {.layout = 3, .deck_slots = 1});
    old_sender->retire();
    old_sender->post();
    replacement.write(replacement.metadata(0), metadata_record("new"));
    ASSERT_TRUE(h.source_seen());
    auto meta = h.next();
    ASSERT_TRUE(meta);
    EXPECT_EQ(std::get<ev::Metadata>(meta->kind).title, "new");
    EXPECT_TRUE(eventually([&] { return old_sender->attach_count() == 0; }));
    EXPECT_EQ(replacement.attach_count(), 1u);
}

TEST(LocalYrpThread, TrackKeysOutliveAReattach) {
    ThreadHarness h;
    std::optional<YrpShmSender> old_sender;
    old_sender.emplace(h.name, YrpShmSender::Shape{.layout = 2, .deck_slots = 6});
    old_sender->write(old_sender->metadata(0), metadata_record("kept"));
    h.start();
    ASSERT_TRUE(h.source_seen());
    auto meta = h.next();
    ASSERT_TRUE(meta && std::holds_alternative<ev::Metadata>(meta->kind));

    // The replacement has fewer deck slots and publishes a waveform but no title: the first
    // slot still knows its track.
    nv::test::write_file(h.config / "w.rwf", peak_file());
    YrpShmSender replacement(h.name, {.layout = 3, .deck_slots = 2});
    replacement.write(replacement.waveform(0), file_ref_record((h.config / "w.rwf").string()));
    old_sender->retire();
    ASSERT_TRUE(h.source_seen());
    auto ready = h.next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(std::get<ev::WaveformReady>(ready->kind).hash, yrp_wire::track_key("kept"));
}

// Waits for the Mixer event of a new attach and returns its crossfader.
std::optional<double> crossfader_after_attach(ThreadHarness& h) {
    if (!h.source_seen()) return std::nullopt;
    while (auto e = h.next())
        if (auto* m = std::get_if<ev::Mixer>(&e->kind)) return m->crossfader;
    return std::nullopt;
}

// A sender that re-opens its region with O_TRUNC cuts it to nothing while it is attached, and
// one that resizes it in place leaves records beyond the new end: either way the reader lets go
// rather than faults, and attaches again to the smaller region.
TEST(LocalYrpThread, TruncatedOrShrunkRegionIsAttachedAgain) {
    struct Case {
        const char* what;
        std::uint32_t layout;
        bool through_zero;
    };
    for (const Case& c : {Case{"truncated to 0", 3, true}, Case{"shrunk in place", 2, false}}) {
        SCOPED_TRACE(c.what);
        ThreadHarness h;
        YrpShmSender sender(h.name, {.layout = c.layout, .deck_slots = 4});
        for (std::uint32_t d = 0; d < 4; ++d)
            sender.write(sender.metadata(d), metadata_record("t" + std::to_string(d)));
        sender.write(sender.control(), control_record(0.25));
        h.start();
        ASSERT_EQ(crossfader_after_attach(h), 0.25);
        EXPECT_EQ(sender.attach_count(), 1u);

        if (c.through_zero) {
            sender.truncate(0);
            std::this_thread::sleep_for(60ms);  // passes and opens while the object is empty
        }
        sender.reshape({.layout = c.layout, .deck_slots = 2});
        sender.write(sender.control(), control_record(0.5));
        sender.write(sender.deck(1), time_record(2.0));
        ASSERT_EQ(crossfader_after_attach(h), 0.5);
        std::optional<msg::YrpEvent> time;
        while ((time = h.next()) && !std::holds_alternative<ev::Time>(time->kind)) {
        }
        ASSERT_TRUE(time);
        EXPECT_EQ(std::get<ev::Time>(time->kind).player, 2);
        EXPECT_TRUE(eventually([&] { return sender.attach_count() == 1u; }));
        h.thread.stop();
        EXPECT_EQ(sender.attach_count(), 0u);
    }
}

TEST(LocalYrpThread, EndsWhenTheProcessingThreadIsGone) {
    ThreadHarness h;
    YrpShmSender sender(h.name, {.layout = 3, .deck_slots = 1});
    h.start();
    ASSERT_TRUE(h.source_seen());
    EXPECT_EQ(sender.attach_count(), 1u);
    { auto gone = std::move(h.channel.receiver); }
    sender.write(sender.control(), control_record(0.1));
    // The failed send ends the thread on its own, letting go of the region.
    EXPECT_TRUE(eventually([&] { return sender.attach_count() == 0; }));
}

TEST(LocalYrpThread, StopsPromptlyWhileSearching) {
    ThreadHarness h;
    h.options.retry_delay = 10s;
    h.start();
    std::this_thread::sleep_for(20ms);
    const auto t0 = std::chrono::steady_clock::now();
    h.thread.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

}  // namespace
}  // namespace nv::local_yrp
