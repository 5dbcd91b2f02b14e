// End to end on a private `jackd -d dummy` server: MIDI out through RtMidi on JACK as jack_midi_dump
// sees it, and MIDI in from a JACK MIDI source mapped through midi_mapping.json.
#include <RtMidi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "audio/jack/jack_server.h"
#include "midi/jack/midi_dump.h"
#include "midi/jack_out.h"
#include "midi/midi_worker.h"
#include "midi/mtc.h"
#include "settings/timecode_text.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace nv::midi {
namespace {

using namespace std::chrono_literals;

using nv::test::DumpEvent;
using nv::test::eventually;

bool has_port(const std::string& name) {
    const auto ports = test::JackServer::ports();
    return std::find(ports.begin(), ports.end(), name) != ports.end();
}

TEST(MidiJack, ClockTimecodeAndChannelMessagesReachJackMidiDump) {
    test::JackServer server;
    if (!server.up()) NV_SKIP_WITHOUT_PEER() << server.why();
    if (!test::have_program("jack_midi_dump")) NV_SKIP_WITHOUT_PEER() << "jack_midi_dump is not installed";
    test::TempDir dir;
    test::Process dump({"jack_midi_dump", "-a", "nvdump"}, (dir / "dump.txt").string());
    ASSERT_TRUE(eventually([] { return has_port("nvdump:input"); }));

    auto line = std::make_shared<core::Seqlock<msg::ClockLine>>();
    MidiDeps deps{nullptr, {}, rtmidi_host(), nullptr};
    deps.clock_line = line;
    auto started = MidiRuntime::start(deps);
    ASSERT_TRUE(started);
    std::optional<MidiRuntime> midi(std::move(*started));
    auto& m = midi->manager();
    (void)m.commands.send(command::SelectOutput{"nvdump:input"});
    ASSERT_TRUE(eventually([&] { return m.output_connected->load(); }));

    EXPECT_TRUE(try_send_output(m, out::NoteOn{0, 60, 100}));
    EXPECT_TRUE(try_send_output(m, out::NoteOff{0, 60}));
    EXPECT_TRUE(try_send_output(m, out::ControlChange{2, 7, 64}));
    EXPECT_TRUE(try_send_output(m, out::ProgramChange{3, 5}));
    (void)m.output.send(msg::midi_out::Tempo{120.0});
    (void)m.output.send(out::ClockSwitch{true});
    (void)m.output.send(out::TimecodeSwitch{true});
    std::this_thread::sleep_for(50ms);

    // Two seconds of a deck playing at 25 fps from 01:00:00:00, re-anchored at 10 Hz as updates arrive.
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t first = settings::fields_to_frames({1, 0, 0, 0}, 25.0);
    msg::ClockLine l;
    l.anchor_ns = msg::steady_ns(start + 100ms);  // the worker sees it before it starts moving, a period early
    l.anchor_position = 3600.0;
    l.rate = 1.0;
    l.hold_ns = std::numeric_limits<std::int64_t>::max();
    l.frame_rate = 25.0;
    l.epoch = 1;
    l.live_deck = 1;
    l.running = true;
    l.on_air = true;
    line->store(l);
    for (int n = 1; n <= 20; ++n) {
        std::this_thread::sleep_until(start + n * 100ms);
        const std::int64_t now = msg::steady_ns(std::chrono::steady_clock::now());
        l.anchor_position = msg::position_at(l, now);
        l.anchor_ns = now;
        line->store(l);
    }
    std::this_thread::sleep_until(start + 2100ms);
    l.running = false;
    l.rate = 0.0;
    l.epoch = 2;
    line->store(l);
    (void)m.output.send(out::ClockSwitch{false});
    std::this_thread::sleep_for(200ms);
    midi.reset();  // stops and joins the worker
    dump.stop();

    const auto events = nv::test::read_midi_dump(dir / "dump.txt");
    auto has = [&](const Bytes& b) {
        return std::any_of(events.begin(), events.end(), [&](const DumpEvent& e) { return e.bytes == b; });
    };
    EXPECT_TRUE(has({0x90, 60, 100}));
    EXPECT_TRUE(has({0x80, 60, 0}));
    EXPECT_TRUE(has({0xB2, 7, 64}));
    EXPECT_TRUE(has({0xC3, 5}));
    EXPECT_TRUE(has(full_frame_message(msg::midi_out::Timecode{1, 0, 0, 0, 25})));

    // MIDI clock at 120 BPM: 48 pulses a second.
    std::vector<long long> pulses;
    for (const auto& e : events)
        if (e.bytes == Bytes{0xF8}) pulses.push_back(e.frame);
    ASSERT_GE(pulses.size(), 20u);
    const double seconds = static_cast<double>(pulses.back() - pulses.front()) / test::JackServer::kRate;
    EXPECT_NEAR(static_cast<double>(pulses.size() - 1) / seconds, 48.0, 3.0);

    // Quarter frames reassemble to every second label, in order, and leave a quarter frame apart
    // (480 frames at 48 kHz), not bunched at the start of each period.
    std::vector<long long> quarter_at;
    for (const auto& e : events)
        if (e.bytes.size() == 2 && e.bytes[0] == 0xF1) quarter_at.push_back(e.frame);
    ASSERT_GE(quarter_at.size(), 100u);
    std::size_t even = 0;
    for (std::size_t i = 1; i < quarter_at.size(); ++i) {
        const long long gap = quarter_at[i] - quarter_at[i - 1];
        even += (gap >= 240 && gap <= 720) ? 1 : 0;
    }
    EXPECT_GE(even * 10, (quarter_at.size() - 1) * 9) << even << " of " << quarter_at.size() - 1;
    // A full frame at the start; the stop, short of the last frame told, may add one more: the
    // frame the deck stopped at, near 2 s in.
    std::vector<Bytes> fulls;
    for (const auto& e : events)
        if (e.bytes.size() == 10) fulls.push_back(e.bytes);
    ASSERT_FALSE(fulls.empty());
    EXPECT_EQ(fulls.front(), full_frame_message(msg::midi_out::Timecode{1, 0, 0, 0, 25}));
    EXPECT_LE(fulls.size(), 2u);
    if (fulls.size() == 2) {
        const Bytes& f = fulls.back();
        const std::uint64_t at =
            settings::fields_to_frames({static_cast<std::uint32_t>(f[5] & 0x1F), f[6], f[7], f[8]}, 25.0);
        EXPECT_GE(at, first + 45);
        EXPECT_LE(at, first + 55);
    }
    std::map<int, int> pieces;
    std::vector<std::uint64_t> labels;
    for (const auto& e : events) {
        if (e.bytes.size() != 2 || e.bytes[0] != 0xF1) continue;
        const int piece = e.bytes[1] >> 4;
        if (piece == 0) pieces.clear();
        pieces[piece] = e.bytes[1] & 0x0F;
        if (piece == 7 && pieces.size() == 8) {
            EXPECT_EQ(pieces[7] >> 1, 1);  // 25 fps
            labels.push_back(settings::fields_to_frames({static_cast<std::uint32_t>(pieces[6] | ((pieces[7] & 1) << 4)),
                                                         static_cast<std::uint32_t>(pieces[4] | (pieces[5] << 4)),
                                                         static_cast<std::uint32_t>(pieces[2] | (pieces[3] << 4)),
                                                         static_cast<std::uint32_t>(pieces[0] | (pieces[1] << 4))},
                                                        25.0));
        }
    }
    ASSERT_GE(labels.size(), 20u);
    EXPECT_EQ(labels.front(), first);
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_EQ(labels[i], labels[i - 1] + 2) << i;
}

// An output counts as open only once its client has run a cycle: opened while other clients open
// at the same moment, every output that reports success delivers, and one that cannot show a cycle
// in time is reopened and then reported as an error.
TEST(MidiJack, AnOpenOutputIsARunningOutput) {
    test::JackServer server;
    if (!server.up()) NV_SKIP_WITHOUT_PEER() << server.why();
    std::atomic<int> received{0};
    RtMidiIn sink(RtMidi::UNIX_JACK, "nvsink");
    sink.openVirtualPort("in");
    sink.setCallback(
        [](double, std::vector<unsigned char>* m, void* n) {
            if (m && !m->empty() && (*m)[0] == 0x90) ++*static_cast<std::atomic<int>*>(n);
        },
        &received);
    ASSERT_TRUE(eventually([] { return has_port("nvsink:in"); }));
    for (int i = 0; i < 12; ++i) {
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go.load()) std::this_thread::yield();
            if (jack_client_t* c = jack_client_open("nvother", JackNoStartServer, nullptr)) {
                (void)jack_activate(c);
                std::this_thread::sleep_for(30ms);
                jack_client_close(c);
            }
        });
        go = true;
        auto out = open_jack_output("NembraViewer3", "nvsink:in");
        other.join();
        ASSERT_TRUE(out) << out.error();
        const int before = received.load();
        const Bytes note{0x90, 60, 100};
        ASSERT_TRUE((*out)->send(note));
        EXPECT_TRUE(eventually([&] { return received.load() > before; })) << "open " << i;
    }
    // No time for a first cycle: every attempt is closed again and the open fails.
    auto never = open_jack_output("NembraViewer3", "nvsink:in", {3, 0ms});
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), "JACK MIDI output not running after 3 attempts: the JACK client ran no process cycle");
}

TEST(MidiJack, MappedNotePublishesAndLearnWritesTheFile) {
    test::JackServer server;
    if (!server.up()) NV_SKIP_WITHOUT_PEER() << server.why();
    test::TempDir dir;
    const auto mapping = dir / "midi_mapping.json";
    test::write_file(mapping, R"([[{"Note":{"channel":0,"note":36}},{"String":[2,1,""]}]])");

    auto mediator_runtime = bus::BusRuntime::start();
    ASSERT_TRUE(mediator_runtime);
    auto mediator = mediator_runtime->mediator();
    std::atomic<int> recorded{0};
    std::atomic<int> live{-1};
    mediator->subscribe_string(msg::kEventRecordCue,
                               [&](std::uint32_t deck, std::string) { recorded = static_cast<int>(deck); });
    mediator->subscribe_numeric(msg::kEventSelectLiveDeck,
                                [&](std::uint32_t, double v) { live = static_cast<int>(v); });

    RtMidiOut source(RtMidi::UNIX_JACK, "nvsrc");
    source.openVirtualPort("out");
    ASSERT_TRUE(eventually([] { return has_port("nvsrc:out"); }));

    auto midi = MidiRuntime::start(
        {mediator, settings::load_midi_mapping(mapping).value(), rtmidi_host(),
         [mapping](const settings::MidiMappingEntries& e) { settings::save_midi_mapping(mapping, e); }});
    ASSERT_TRUE(midi);
    auto& m = midi->manager();
    (void)m.commands.send(command::SelectInput{"nvsrc:out"});
    ASSERT_TRUE(eventually([] {
        const auto all = test::run_output("jack_lsp -c 2>/dev/null");
        return all.find("nvsrc:out\n   NembraViewer3") != std::string::npos;
    }));

    auto play = [&](Bytes b) { source.sendMessage(b.data(), b.size()); };
    play({0x90, 36, 100});
    EXPECT_TRUE(eventually([&] { return recorded.load() == 1; }));

    start_midi_learn(m, 1, 3);
    ASSERT_TRUE(eventually([&] {
        std::shared_lock lock(m.learn->mutex);
        return m.learn->target.has_value();
    }));
    play({0xB0, 20, 127});
    ASSERT_TRUE(eventually([&] {
        auto parsed = settings::parse_midi_mapping(test::read_file(mapping));
        return parsed && parsed->contains(settings::MidiCc{0, 20});
    }));
    const auto saved = settings::parse_midi_mapping(test::read_file(mapping));
    EXPECT_EQ(saved->at(settings::MidiCc{0, 20}), msg::EventType(msg::NumericEvent{0, 0, 3.0}));
    EXPECT_EQ(saved->size(), 2u);  // the note from the file is kept
    play({0xB0, 20, 5});
    EXPECT_TRUE(eventually([&] { return live.load() == 3; }));
}

}  // namespace
}  // namespace nv::midi
