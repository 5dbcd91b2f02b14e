#include "midi/midi_worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/log.h"
#include "midi/eventually.h"
#include "midi/mtc.h"

namespace nv::midi {
namespace {

using namespace std::chrono_literals;

// A device layer with named ports: records what is written and lets a test play input.
struct FakeHost final : MidiHost {
    struct Shared {
        std::mutex mutex;
        std::vector<Bytes> written;
        MidiInputFn input;
        int output_opens = 0;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    struct Out final : MidiOutPort {
        std::shared_ptr<Shared> s;
        std::expected<void, std::string> send(std::span<const std::uint8_t> b) override {
            std::lock_guard lock(s->mutex);
            s->written.emplace_back(b.begin(), b.end());
            return {};
        }
    };
    struct In final : MidiInPort {
        std::shared_ptr<Shared> s;
        ~In() override {
            std::lock_guard lock(s->mutex);
            s->input = nullptr;
        }
    };

    std::vector<std::string> output_names() override { return {"synth", "both"}; }
    std::vector<std::string> input_names() override { return {"pads", "both"}; }
    std::expected<std::unique_ptr<MidiOutPort>, std::string> open_output(const std::string& name) override {
        if (name != "synth") return std::unexpected(std::string("no such port"));
        std::lock_guard lock(shared->mutex);
        ++shared->output_opens;
        auto p = std::make_unique<Out>();
        p->s = shared;
        return p;
    }
    std::expected<std::unique_ptr<MidiInPort>, std::string> open_input(const std::string& name,
                                                                       MidiInputFn fn) override {
        if (name != "pads") return std::unexpected(std::string("no such port"));
        std::lock_guard lock(shared->mutex);
        shared->input = std::move(fn);
        auto p = std::make_unique<In>();
        p->s = shared;
        return p;
    }

    std::vector<Bytes> written() {
        std::lock_guard lock(shared->mutex);
        return shared->written;
    }
    void play(Bytes b) {
        MidiInputFn fn;
        {
            std::lock_guard lock(shared->mutex);
            fn = shared->input;
        }
        ASSERT_TRUE(fn);
        fn(b);
    }
};

using test::eventually;

struct Running {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::vector<settings::MidiMappingEntries> saved;
    std::mutex saved_mutex;
    std::optional<MidiStart> midi;
    Running() {
        midi.emplace(start_midi(nullptr, {}, host, [this](const settings::MidiMappingEntries& e) {
            std::lock_guard lock(saved_mutex);
            saved.push_back(e);
        }));
    }
    ~Running() { stop(); }
    void stop() {
        if (!midi) return;
        auto worker = std::move(midi->worker);
        midi.reset();  // the last command sender goes: the worker ends
        worker.join();
    }
    MidiManager& m() { return midi->manager; }
};

TEST(MidiWorker, DeviceCommandsConnectOnceAndDisableCloses) {
    log::ScopedCapture logs;
    Running r;
    EXPECT_FALSE(try_send_output(r.m(), out::NoteOn{0, 60, 100}));  // no port: not even queued
    (void)r.m().commands.send(command::SelectOutput{"synth"});
    (void)r.m().commands.send(command::SelectOutput{"synth"});
    (void)r.m().commands.send(command::SelectInput{"pads"});
    (void)r.m().commands.send(command::SelectInput{"missing"});
    ASSERT_TRUE(eventually([&] { return logs.contains(log::Level::Error, "Failed to connect MIDI input 'missing'"); }));
    EXPECT_TRUE(r.m().output_connected->load());
    EXPECT_EQ(r.host->shared->output_opens, 1);
    EXPECT_TRUE(logs.contains(log::Level::Info, "MIDI output 'synth' already connected; ignoring redundant request"));

    (void)r.m().commands.send(command::Disable{});
    ASSERT_TRUE(eventually([&] { return !r.m().output_connected->load(); }));
    EXPECT_TRUE(eventually([&] { return logs.contains(log::Level::Info, "MIDI output closed (MIDI disabled)"); }));
    EXPECT_FALSE(logs.contains(log::Level::Info, "MIDI input closed (MIDI disabled)"));  // "missing" replaced "pads"
}

TEST(MidiWorker, WritesNotesControlAndProgramChangesAndClockWhenOn) {
    Running r;
    (void)r.m().commands.send(command::SelectOutput{"synth"});
    ASSERT_TRUE(eventually([&] { return r.m().output_connected->load(); }));
    EXPECT_TRUE(try_send_output(r.m(), out::NoteOn{1, 60, 100}));
    EXPECT_TRUE(try_send_output(r.m(), out::NoteOff{1, 60}));
    EXPECT_TRUE(try_send_output(r.m(), out::ControlChange{2, 7, 64}));
    EXPECT_TRUE(try_send_output(r.m(), out::ProgramChange{3, 5}));
    ASSERT_TRUE(eventually([&] { return r.host->written().size() >= 4; }));
    const auto w = r.host->written();
    EXPECT_EQ(w[0], (Bytes{0x91, 60, 100}));
    EXPECT_EQ(w[3], (Bytes{0xC3, 5}));
    // No clock until it is switched on.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(r.host->written().size(), 4u);
    (void)r.m().output.send(out::ClockSwitch{true});
    (void)r.m().output.send(msg::midi_out::Tempo{300.0});  // 120 pulses a second
    std::this_thread::sleep_for(500ms);
    const auto after = r.host->written();
    const auto pulses = std::count(after.begin(), after.end(), Bytes{0xF8});
    EXPECT_GT(pulses, 40);
    EXPECT_LT(pulses, 80);
}

TEST(MidiWorker, LearnBindsTheNextControlAndSavesTheTable) {
    log::ScopedCapture logs;
    auto mediator = bus::Mediator::create();
    std::atomic<int> live_deck{-1};
    mediator->subscribe_numeric(msg::kEventSelectLiveDeck,
                                [&](std::uint32_t, double v) { live_deck = static_cast<int>(v); });
    Running r;
    r.stop();
    r.midi.emplace(start_midi(mediator, {}, r.host, [&r](const settings::MidiMappingEntries& e) {
        std::lock_guard lock(r.saved_mutex);
        r.saved.push_back(e);
    }));
    (void)r.m().commands.send(command::SelectInput{"pads"});
    start_midi_learn(r.m(), 1, 3);
    start_midi_learn(r.m(), 9, 3);  // unknown action: ignored
    ASSERT_TRUE(eventually([&] {
        std::shared_lock lock(r.m().learn->mutex);
        return r.m().learn->target.has_value();
    }));
    r.host->play({0xB0, 20, 127});
    {
        std::lock_guard lock(r.saved_mutex);
        ASSERT_EQ(r.saved.size(), 1u);
        EXPECT_EQ(r.saved[0][0].first, settings::MidiInputEvents(settings::MidiCc{0, 20}));
    }
    r.host->play({0xB0, 20, 1});
    EXPECT_TRUE(eventually([&] { return live_deck.load() == 3; }));

    // Stop learning: the next control is published, not bound.
    start_midi_learn(r.m(), 2, 1);
    stop_midi_learn(r.m());
    ASSERT_TRUE(eventually([&] {
        std::shared_lock lock(r.m().learn->mutex);
        return !r.m().learn->target.has_value();
    }));
    r.host->play({0x90, 40, 1});
    std::lock_guard lock(r.saved_mutex);
    EXPECT_EQ(r.saved.size(), 1u);
}

TEST(MidiWorker, OutputSendsNeverWaitAndDropWhenTheQueueIsFull) {
    // A manager whose worker is stalled: nothing takes from the queue.
    auto [tx, rx] = core::make_bounded_channel<msg::MidiOutMessage>(kMidiChannelCapacity);
    MidiManager m;
    m.output = tx;
    m.output_receiver = rx;
    m.output_connected = std::make_shared<std::atomic<bool>>(true);
    int queued = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 150; ++i) queued += try_send_output(m, msg::midi_out::Beat{}) ? 1 : 0;
    EXPECT_EQ(queued, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(MidiWorker, DeviceListHasEachNameOnce) {
    FakeHost host;
    EXPECT_EQ(list_midi_devices(host), (std::vector<std::string>{"synth", "both", "pads"}));
}

}  // namespace
}  // namespace nv::midi
