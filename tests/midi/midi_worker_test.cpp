#include "midi/midi_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/worker.h"
#include "midi/mtc.h"
#include "settings/timecode_text.h"
#include "testsupport/eventually.h"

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

using nv::test::eventually;

struct Running {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::vector<settings::MidiMappingEntries> saved;
    std::mutex saved_mutex;
    std::optional<MidiRuntime> midi;
    Running() { start(nullptr); }
    void start(std::shared_ptr<bus::Mediator> mediator) {
        auto started =
            MidiRuntime::start({std::move(mediator), {}, host, [this](const settings::MidiMappingEntries& e) {
                                    std::lock_guard lock(saved_mutex);
                                    saved.push_back(e);
                                }});
        if (!started) throw std::runtime_error(started.error().text);
        midi.emplace(std::move(*started));
    }
    ~Running() { stop(); }
    void stop() { midi.reset(); }  // stops and joins the worker
    MidiManager& m() { return midi->manager(); }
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
    auto mediator_runtime = bus::BusRuntime::start();
    ASSERT_TRUE(mediator_runtime);
    auto mediator = mediator_runtime->mediator();
    std::atomic<int> live_deck{-1};
    mediator->subscribe_numeric(msg::kEventSelectLiveDeck,
                                [&](std::uint32_t, double v) { live_deck = static_cast<int>(v); });
    Running r;
    r.stop();
    r.start(mediator);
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

    // Stop learning: the next control is published, not bound. The target is seen set before the
    // stop, so the empty one looked for next is the stop's (not the empty one the first binding left).
    start_midi_learn(r.m(), 2, 1);
    ASSERT_TRUE(eventually([&] {
        std::shared_lock lock(r.m().learn->mutex);
        return r.m().learn->target.has_value();
    }));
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

TEST(MidiWorker, EndsWhenTheLastCommandSenderGoes) {
    auto host = std::make_shared<FakeHost>();
    auto [cmd_tx, cmd_rx] = core::make_bounded_channel<MidiCommand>(kMidiChannelCapacity);
    auto [out_tx, out_rx] = core::make_bounded_channel<msg::MidiOutMessage>(kMidiChannelCapacity);
    MidiWorkerState s;
    s.commands = std::move(cmd_rx);
    s.output = std::move(out_rx);
    s.learn = std::make_shared<LearnSlot>();
    s.output_connected = std::make_shared<std::atomic<bool>>(false);
    s.event_map = std::make_shared<EventMapHandle>();
    s.host = host;
    std::atomic<bool> ended{false};
    // No stop token: only the channel can end it.
    core::Worker worker("midi", [s = std::move(s), &ended](std::stop_token) mutable {
        midi_worker(std::move(s));
        ended = true;
    });
    (void)cmd_tx.send(command::SelectOutput{"synth"});
    ASSERT_TRUE(eventually([&] { return host->shared->output_opens == 1; }));
    cmd_tx.reset();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
}

TEST(MidiRuntime, DestroyingItStopsTheWorkerAndClosesThePorts) {
    Running r;
    (void)r.m().commands.send(command::SelectOutput{"synth"});
    (void)r.m().commands.send(command::SelectInput{"pads"});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(r.host->shared->mutex);
        return r.host->shared->input != nullptr;
    }));
    auto connected = r.m().output_connected;
    ASSERT_TRUE(connected->load());
    // Moving keeps the manager where apply code points at it.
    const MidiManager* manager = &r.m();
    MidiRuntime moved = std::move(*r.midi);
    EXPECT_EQ(&moved.manager(), manager);
    r.midi.reset();
    EXPECT_TRUE(moved.running());
    { auto gone = std::move(moved); }
    EXPECT_FALSE(connected->load());
    std::lock_guard lock(r.host->shared->mutex);
    EXPECT_EQ(r.host->shared->input, nullptr);
}

TEST(MidiWorker, TimecodeFollowsTheClockLineAndIgnoresLabelMessages) {
    auto host = std::make_shared<FakeHost>();
    auto line = std::make_shared<core::Seqlock<msg::ClockLine>>();
    MidiDeps deps{nullptr, {}, host, nullptr};
    deps.clock_line = line;
    auto started = MidiRuntime::start(deps);
    ASSERT_TRUE(started);
    std::optional<MidiRuntime> midi(std::move(*started));
    auto& m = midi->manager();
    (void)m.commands.send(command::SelectOutput{"synth"});
    (void)m.output.send(out::TimecodeSwitch{true});
    ASSERT_TRUE(eventually([&] { return m.output_connected->load(); }));

    msg::ClockLine l;
    l.anchor_ns = msg::steady_ns(std::chrono::steady_clock::now());
    l.anchor_position = 3600.0;
    l.rate = 1.0;
    l.hold_ns = std::numeric_limits<std::int64_t>::max();
    l.frame_rate = 25.0;
    l.epoch = 1;
    l.live_deck = 1;
    l.running = true;
    l.on_air = true;
    line->store(l);
    // Label messages at 10 Hz, as a sender without the clock would see them: not sent.
    for (int i = 0; i < 4; ++i) {
        (void)try_send_output(m, msg::midi_out::Timecode{1, 0, 0, std::uint8_t(i * 2), 25});
        std::this_thread::sleep_for(100ms);
    }
    l.anchor_ns = msg::steady_ns(std::chrono::steady_clock::now());
    l.anchor_position = msg::position_at(l, l.anchor_ns);
    l.rate = 0.0;
    l.running = false;
    l.epoch = 2;
    line->store(l);
    std::this_thread::sleep_for(50ms);
    const auto stopped = host->written().size();
    std::this_thread::sleep_for(150ms);
    const auto w = host->written();
    EXPECT_EQ(w.size(), stopped);  // stopped: nothing new

    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0], full_frame_message({1, 0, 0, 0, 25}));
    // The stop may be told once more as a full frame of the stop frame, last.
    const auto fulls = std::count_if(w.begin(), w.end(), [](const Bytes& b) { return b.size() == 10; });
    EXPECT_LE(fulls, 2);
    const std::size_t quarters = w.size() - static_cast<std::size_t>(fulls);
    if (fulls == 2) {
        const auto f =
            settings::frames_to_fields(static_cast<std::uint64_t>(std::floor(l.anchor_position * 25.0)), 25.0);
        EXPECT_EQ(w.back(), full_frame_message({std::uint8_t(f.hours), std::uint8_t(f.minutes), std::uint8_t(f.seconds),
                                                std::uint8_t(f.frames), 25}));
    }
    // 0.4 s at 25 fps: about 40 quarter frames, pieces in order.
    EXPECT_GT(quarters, 30u);
    EXPECT_LT(quarters, 50u);
    for (std::size_t i = 1; i <= quarters; ++i) EXPECT_EQ(w[i][1] >> 4, int(i - 1) % 8) << i;
}

TEST(MidiWorker, DeviceListHasEachNameOnce) {
    FakeHost host;
    EXPECT_EQ(list_midi_devices(host), (std::vector<std::string>{"synth", "both", "pads"}));
}

}  // namespace
}  // namespace nv::midi
