// A restart while the players go on playing: what they loaded before comes back from the file,
// and a deck shows it once its player is seen still playing that track.
#include "deck/track_memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
using namespace std::chrono_literals;
namespace dc = nv::msg::deck_command;

namespace {

constexpr std::uint32_t kPlayer = 0x7F000003;  // 127.0.0.3

std::vector<dc::TrackMetadata> shown(Harness& h) { return only<dc::TrackMetadata>(drain(h.deck_rx)); }

// A run in which player 1 loads "Before" and plays it (300 s long); player 2 loads a track but
// reports no position. The file's text as the run leaves it.
std::string text_of_a_run(nv::core::ManualClock& clock) {
    Harness h;
    h.clock.set_system(clock.system_now());
    auto [saves, texts] = nv::core::make_channel<std::string>();
    h.ctx.track_memory_saves = std::move(saves);
    h.metadata(1, "Before ♫", "Artist", "Album", kPlayer);
    h.metadata(2, "Never played", "Artist", "Album", kPlayer);
    h.time(1, 10.0, 124.0, 1, 300.0, 0.0, kPlayer);
    h.clock.advance(5s);
    h.time(1, 15.0, 124.0, 1, 300.0, 0.0, kPlayer);
    h.processor().save_track_memory();
    clock.set_system(h.clock.system_now());
    std::string text;
    while (auto t = texts.try_recv()) text = std::move(*t);
    return text;
}

}  // namespace

TEST(TrackMemoryFile, ARestartShowsATrackOnceItsPlayerPlaysItStill) {
    struct Case {
        const char* what;
        std::chrono::seconds down;  // between the last word heard and the restart
        double length;              // of the track the player reports after it
        const char* title;          // deck 1 shows; nullptr: nothing
    };
    const Case cases[] = {
        {"the same track", 0s, 300.0, "Before ♫"},
        {"back 29 s later", 29s, 300.0, "Before ♫"},
        // Nobody listened meanwhile: that is no silence of the source.
        {"back ten minutes later", 10min, 300.0, "Before ♫"},
        {"kept for half a day", TrackMemory::kKeptOverRestarts, 300.0, nullptr},
        {"another track loaded meanwhile", 0s, 215.5, nullptr},
    };
    for (const auto& c : cases) {
        nv::core::ManualClock before;
        const std::string text = text_of_a_run(before);
        Harness h;
        h.clock.set_system(before.system_now() + c.down);
        auto memory = track_memory_from_text(text, h.clock.now(), h.clock.system_now());
        ASSERT_TRUE(memory) << c.what << ": " << memory.error();
        h.ctx.track_memory = std::move(*memory);
        h.assign(1, kPlayer, 1);
        h.assign(2, kPlayer, 2);

        // Nothing shows before the player is seen playing; a player with no length is not kept.
        h.feed(msg::YrpEvent{kPlayer, msg::yrp_event::SourceSeen{"127.0.0.3"}});
        h.time(2, 3.0, 124.0, 1, 300.0, 0.0, kPlayer);
        EXPECT_TRUE(shown(h).empty()) << c.what;

        h.time(1, 20.0, 124.0, 1, c.length, 0.0, kPlayer);
        const auto metas = shown(h);
        if (!c.title) {
            EXPECT_TRUE(metas.empty()) << c.what;
            // Let go for good: the first length reported again later confirms nothing.
            h.time(1, 20.1, 124.0, 1, 300.0, 0.0, kPlayer);
            EXPECT_TRUE(shown(h).empty()) << c.what;
            EXPECT_EQ(h.state().deck_titles[0].read(), "") << c.what;
            continue;
        }
        EXPECT_EQ(metas, (std::vector<dc::TrackMetadata>{{c.title, "Artist", "Album", 1}})) << c.what;
        EXPECT_EQ(h.state().deck_titles[0].read(), c.title) << c.what;
        // Shown once: the player's next reports change nothing.
        h.time(1, 20.1, 124.0, 1, 300.0, 0.0, kPlayer);
        EXPECT_TRUE(shown(h).empty()) << c.what;
    }
}

TEST(TrackMemoryFile, TextsThisBuildDidNotWriteAreRefused) {
    nv::core::ManualClock clock;
    const char* bad[] = {
        "",
        "[]",
        "{\"sources\": {}}",
        "{\"sources\": [{\"source\": 1, \"players\": []}]}",
        "{\"sources\": [{\"source\": -1, \"heard_ms\": 0, \"players\": []}]}",
        "{\"sources\": [{\"source\": 1, \"heard_ms\": 0, \"players\": [{\"player\": 1, \"length\": 3}]}]}",
        "{\"sources\": [{\"source\": 1, \"heard_ms\": 0, \"players\": [{\"player\": 300, \"title\": \"a\", "
        "\"artist\": \"\", \"album\": \"\", \"file_path\": \"\", \"length\": 3}]}]}",
        "{\"sources\": [], \"sources\": []}",
    };
    for (const char* text : bad) EXPECT_FALSE(track_memory_from_text(text, clock.now(), clock.system_now())) << text;
    EXPECT_TRUE(track_memory_from_text("{\"sources\": []}", clock.now(), clock.system_now()));

    // A file that cannot be used gives an empty memory and is kept aside, byte for byte, so the
    // next save does not replace it.
    nv::test::TempDir dir;
    const auto path = dir / "track_memory.json";
    ASSERT_TRUE(nv::platform::write_file_replacing(path, "{\"sources\": [1"));
    EXPECT_EQ(load_track_memory(path, clock.now(), clock.system_now()).source_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("track_memory.json.invalid-")) << aside[0];
    EXPECT_EQ(nv::test::read_file(aside[0]), "{\"sources\": [1");
    EXPECT_EQ(load_track_memory(dir / "none.json", clock.now(), clock.system_now()).source_count(), 0u);
}

TEST(TrackMemoryFile, TheRuntimeSavesAtItsEndAndStartsFromTheFile) {
    nv::test::TempDir dir;
    const auto path = dir / "track_memory.json";
    const auto run = [&](const std::function<void(Harness&, nv::core::Sender<msg::YrpEvent>&)>& body) {
        Harness h;
        h.ctx.clock = &nv::core::system_clock();
        h.ctx.track_memory_file = path;
        auto [events, rx] = nv::core::make_channel<msg::YrpEvent>();
        auto runtime = ProcessingRuntime::start(h.ctx, std::move(rx));
        ASSERT_TRUE(runtime) << runtime.error().text;
        body(h, events);
    };
    const auto wait_for = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms))
            if (done()) return true;
        return false;
    };
    const auto time_of = [](double position) {
        msg::yrp_event::Time t;
        t.player = 1;
        t.position = position;
        t.bpm = 124.0;
        t.length = 241.25;
        return msg::YrpEvent{kPlayer, t};
    };
    run([&](Harness& h, auto& events) {
        (void)events.try_send(msg::YrpEvent{kPlayer, msg::yrp_event::Metadata{1, "Kept Over", "A", "B", "/m/k.mp3"}});
        (void)events.try_send(time_of(1.0));
        (void)events.try_send(msg::YrpEvent{kPlayer, msg::yrp_event::Chat{}});  // a step after it
        EXPECT_TRUE(wait_for([&] { return !drain(h.deck_rx).empty(); }));
    });
    // Saved when the thread ended, whatever the interval.
    EXPECT_NE(nv::test::read_file(path).find("Kept Over"), std::string::npos);
    run([&](Harness& h, auto& events) {
        h.assign(1, kPlayer, 1);
        (void)events.try_send(time_of(2.0));
        EXPECT_TRUE(wait_for([&] { return h.state().deck_titles[0].read() == "Kept Over"; }));
    });
}

// The writer's queue is full when the thread ends (it is still writing an earlier text): the
// last save waits for room and is written, not dropped.
TEST(TrackMemoryFile, TheLastSaveWaitsForRoomInAFullQueue) {
    nv::core::ManualClock before;
    const std::string text = text_of_a_run(before);
    Harness h;
    h.clock.set_system(before.system_now());
    auto memory = track_memory_from_text(text, h.clock.now(), h.clock.system_now());
    ASSERT_TRUE(memory) << memory.error();
    h.ctx.track_memory = std::move(*memory);
    auto [saves, texts] = nv::core::make_channel<std::string>(1);
    ASSERT_TRUE(saves.try_send("an earlier text"));
    h.ctx.track_memory_saves = std::move(saves);
    auto [events, rx] = nv::core::make_channel<msg::YrpEvent>();
    events = {};  // no sender: the thread ends at once
    std::jthread thread([&, ctx = h.ctx, rx = std::move(rx)](std::stop_token stop) mutable {
        yrp_processing_thread(stop, std::move(ctx), std::move(rx));
    });
    h.ctx.track_memory_saves.reset();
    std::this_thread::sleep_for(100ms);  // the thread is at its last save by now, or soon
    EXPECT_EQ(texts.recv(), "an earlier text");
    auto last = texts.recv();
    ASSERT_TRUE(last) << "the last save was dropped";
    EXPECT_NE(last->find("Before ♫"), std::string::npos) << *last;
    thread.join();
}

TEST(TrackMemoryFile, SavedSoonAfterAChangeAndNowAndThenWhileSourcesSpeak) {
    // A program killed without its last save still finds what it knew a few seconds before.
    Harness h;
    auto [saves, texts] = nv::core::make_channel<std::string>();
    h.ctx.track_memory_saves = std::move(saves);
    const auto saved = [&] { return !drain(texts).empty(); };
    const auto at = [&](std::chrono::milliseconds step) {
        h.clock.advance(step);
        h.time(1, 1.0, 124.0, 1, 300.0, 0.0, kPlayer);
        return saved();
    };
    EXPECT_FALSE(at(0ms));  // nothing kept yet: nothing to save however long the sources speak
    EXPECT_FALSE(at(20s));
    h.metadata(1, "Loaded", "Artist", "Album", kPlayer);
    EXPECT_TRUE(saved());
    EXPECT_FALSE(at(200ms));  // its length is a change too, but the last save is too recent
    EXPECT_TRUE(at(800ms));
    EXPECT_FALSE(at(9s));
    EXPECT_TRUE(at(1s));  // ten seconds on, for when the source was last heard
    EXPECT_FALSE(at(5s));
}

// A program killed now and then, down for a while each time, while the player plays on: each run
// shows the kept track once the player reports it, however long the runs and the pauses between
// them, and a source no run hears again goes once its last word is half a day old.
TEST(TrackMemoryFile, AKeptTrackOutlivesRepeatedKills) {
    constexpr std::uint32_t kQuiet = 0x7F000004;
    nv::core::ManualClock world;  // wall-clock time across the runs
    std::string file;
    struct Run {
        std::chrono::seconds first_word;  // after the start
        std::chrono::seconds length;      // from the first word to the kill
        std::chrono::seconds down;        // from the kill to the next start
    };
    const Run runs[] = {{2s, 40s, 25s}, {8s, 12s, 25s}, {1s, 3s, 29s}, {15s, 9s, 6h}, {3s, 20s, 6h}, {3s, 20s, 0s}};
    int run_number = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(++run_number);
        Harness h;
        h.clock.set_system(world.system_now());
        auto [saves, texts] = nv::core::make_channel<std::string>();
        h.ctx.track_memory_saves = std::move(saves);
        if (!file.empty()) {
            auto memory = track_memory_from_text(file, h.clock.now(), h.clock.system_now());
            ASSERT_TRUE(memory) << memory.error();
            // The source that went quiet after the first run is kept until its last word is half a day old.
            const bool quiet_kept =
                std::ranges::any_of(memory->sources(), [](const auto& s) { return s.id == kQuiet; });
            EXPECT_EQ(quiet_kept, run_number < 6) << file;
            h.ctx.track_memory = std::move(*memory);
        }
        h.assign(1, kPlayer, 1);
        h.clock.advance(run.first_word);
        if (run_number == 1) {
            h.metadata(1, "Kept", "Artist", "Album", kPlayer);
            h.metadata(1, "Gone quiet", "Artist", "Album", kQuiet);
            h.time(1, 0.0, 124.0, 1, 280.0, 0.0, kQuiet);
        }
        h.time(1, 1.0, 124.0, 1, 300.0, 0.0, kPlayer);
        EXPECT_EQ(h.state().deck_titles[0].read(), "Kept") << file;
        for (auto t = 0s; t < run.length; t += 1s) {
            h.clock.advance(1s);
            h.time(1, 2.0 + static_cast<double>(t.count()), 124.0, 1, 300.0, 0.0, kPlayer);
        }
        // Killed: no last save, only what the runs saved on their way.
        while (auto text = texts.try_recv()) file = std::move(*text);
        world.set_system(h.clock.system_now() + run.down);
    }
}
