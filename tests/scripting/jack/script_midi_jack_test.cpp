// sendMidiCC and sendMidiNote from a cue script, through the MIDI worker and RtMidi on a private
// `jackd -d dummy` server, as jack_midi_dump sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "audio/jack/jack_server.h"
#include "midi/jack/midi_dump.h"
#include "midi/midi_worker.h"
#include "scripting/engine_fixture.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace nv::scripting::test {
namespace {

using namespace std::chrono_literals;

TEST(ScriptMidiJack, ControlChangeAndANoteReachJackMidiDump) {
    nv::test::JackServer server;
    if (!server.up()) NV_SKIP_WITHOUT_PEER() << server.why();
    if (!nv::test::have_program("jack_midi_dump")) NV_SKIP_WITHOUT_PEER() << "jack_midi_dump is not installed";
    nv::test::TempDir dir;
    nv::test::Process dump({"jack_midi_dump", "-a", "nvscript"}, (dir.path() / "dump.txt").string());
    ASSERT_TRUE(nv::test::eventually([] {
        const auto ports = nv::test::JackServer::ports();
        return std::find(ports.begin(), ports.end(), "nvscript:input") != ports.end();
    }));

    auto started = midi::MidiRuntime::start(midi::MidiDeps{nullptr, {}, midi::rtmidi_host(), nullptr});
    ASSERT_TRUE(started);
    std::optional<midi::MidiRuntime> midi(std::move(*started));
    auto& manager = midi->manager();

    EngineFixture f(false);
    f.outputs.midi = manager.output;
    f.outputs.midi_connected = manager.output_connected;
    f.use_script_api = true;
    f.start();
    auto run = [&](std::uint32_t cue, const std::string& script) {
        f.set_script(cue, script);
        f.settle_commands();
        f.fire(cue);
        f.settle_events();
        return f.error_of(cue).value_or("");
    };
    // No port open yet: refused, nothing queued.
    EXPECT_NE(run(1, "sendMidiCC(1, 20, 127)").find("No MIDI output device connected"), std::string::npos);

    (void)manager.commands.send(midi::command::SelectOutput{"nvscript:input"});
    ASSERT_TRUE(nv::test::eventually([&] { return manager.output_connected->load(); }));
    EXPECT_EQ(run(2, "sendMidiCC(1, 20, 127) sendMidiNote(2, 60, 100)"), "");
    std::this_thread::sleep_for(300ms);
    f.engine->shutdown();
    midi.reset();
    dump.stop();

    std::vector<std::vector<std::uint8_t>> seen;
    for (const auto& e : nv::test::read_midi_dump(dir.path() / "dump.txt")) seen.push_back(e.bytes);
    EXPECT_EQ(seen, (std::vector<std::vector<std::uint8_t>>{{0xB0, 20, 127}, {0x91, 60, 100}, {0x81, 60, 0}}));
}

}  // namespace
}  // namespace nv::scripting::test
