#include "app/apply_settings.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/log.h"
#include "network_recorder.h"

namespace nv::app {
namespace {

using namespace msg::cmd;
using Tags = std::vector<std::size_t>;

template <typename T>
std::size_t tag() {
    return msg::NetworkCommand(T{}).index();
}

using Recorder = test::NetworkRecorder;

Tags tags_of(const std::vector<msg::NetworkCommand>& commands) {
    Tags t;
    for (const auto& c : commands) t.push_back(c.index());
    return t;
}

std::vector<msg::NetworkCommand> apply_network_only(Recorder& r, const settings::Settings& s) {
    ApplyTargets targets;
    targets.network = &r.handle;
    apply_settings(targets, s);
    return r.take();
}

TEST(ApplySettings, AllServicesOffSendsTheFixedSequence) {
    Recorder r;
    const auto sent = apply_network_only(r, settings::initial_settings());
    EXPECT_EQ(tags_of(sent),
              (Tags{tag<StopYrpListener>(), tag<StartYrpListener>(), tag<SetOscTarget>(), tag<DisableLink>(),
                    tag<SetArtnetBindAddress>(), tag<SetArtnetEnabled>(), tag<PublishMode>(), tag<SetAmbrelMode>(),
                    tag<SetAmbrelRole>(), tag<SetMa3Enabled>()}));
}

TEST(ApplySettings, EnabledServicesRestartStopFirstEvenWhenNotRunning) {
    Recorder r;
    auto s = settings::initial_settings();
    s.osc_enabled = s.artnet_control_enabled = s.sacn_control_enabled = true;
    s.ableton_link_enabled = s.webserver_enabled = s.tcnet_enabled = s.ma3_enabled = s.ambrel_enabled = true;
    s.osc_receiver_ip = "10.0.0.5";
    s.osc_receiver_port = 8123;
    s.tcnet_routing = 42;
    s.webserver_port = 8088;
    log::ScopedCapture capture;
    // Twice with unchanged settings: every service restarts twice.
    for (int i = 0; i < 2; ++i) {
        const auto sent = apply_network_only(r, s);
        EXPECT_EQ(tags_of(sent),
                  (Tags{tag<StopYrpListener>(),     tag<StartYrpListener>(),     tag<StopOscListener>(),
                        tag<StartOscListener>(),    tag<SetOscTarget>(),         tag<StopArtnetListener>(),
                        tag<StartArtnetListener>(), tag<StopSacnListener>(),     tag<StartSacnListener>(),
                        tag<EnableLink>(),          tag<SetArtnetBindAddress>(), tag<SetArtnetEnabled>(),
                        tag<StopWebServer>(),       tag<StartWebServer>(),       tag<PublishMode>(),
                        tag<SetAmbrelMode>(),       tag<SetAmbrelRole>(),        tag<StopTcnet>(),
                        tag<StartTcnet>(),          tag<SetMa3Enabled>(),        tag<SetMa3Target>(),
                        tag<SetMa3Command>(),       tag<SetMa3BaseAddress>(),    tag<StopAmbrel>(),
                        tag<StartAmbrel>()}));
        const auto& osc = std::get<StartOscListener>(sent[3]);
        EXPECT_EQ(osc.listen_address, "10.0.0.5");
        EXPECT_EQ(osc.port, 8123);
    }
    EXPECT_EQ(r.handle.shared->tcnet_routing.load(), 42u);
    EXPECT_TRUE(capture.contains(log::Level::Info, "Started OSC listener on 10.0.0.5:8123"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Started web server on port 8088"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Starting Ambrel"));
}

TEST(ApplySettings, DisabledServicesStopOnlyWhileRunning) {
    Recorder r;
    auto& f = *r.handle.shared;
    for (auto* flag : {&f.osc_output_on, &f.artnet_listener_running, &f.sacn_listener_running, &f.web_server_running,
                       &f.tcnet_running, &f.relay_client_running})
        flag->store(true);
    const auto sent = apply_network_only(r, settings::initial_settings());
    EXPECT_EQ(tags_of(sent),
              (Tags{tag<StopYrpListener>(), tag<StartYrpListener>(), tag<StopOscListener>(), tag<SetOscTarget>(),
                    tag<StopArtnetListener>(), tag<StopSacnListener>(), tag<DisableLink>(), tag<SetArtnetBindAddress>(),
                    tag<SetArtnetEnabled>(), tag<StopWebServer>(), tag<PublishMode>(), tag<SetAmbrelMode>(),
                    tag<SetAmbrelRole>(), tag<StopTcnet>(), tag<SetMa3Enabled>(), tag<StopAmbrel>()}));
}

TEST(ApplySettings, YrpListenerMode) {
    struct Case {
        std::optional<std::uint8_t> multicast_mode;
        bool multicast;
        std::uint8_t mode;
    };
    for (const auto& c : {Case{std::nullopt, true, 1}, Case{std::nullopt, false, 2}, Case{7, false, 2},
                          Case{0, true, 0}, Case{1, false, 1}}) {
        Recorder r;
        auto s = settings::initial_settings();
        s.multicast_mode = c.multicast_mode;
        s.multicast = c.multicast;
        s.ip = "192.168.1.2";
        s.port = 4000;
        const auto sent = apply_network_only(r, s);
        const auto& start = std::get<StartYrpListener>(sent.at(1));
        EXPECT_EQ(start.mode, c.mode);
        EXPECT_EQ(start.listen_ip, "192.168.1.2");
        EXPECT_EQ(start.port, 4000);
    }
}

TEST(ApplySettings, DeckStateSetlistAndTrackLog) {
    struct Case {
        std::uint8_t deck_count;
        std::uint8_t applied;
    };
    for (const auto& c : {Case{2, 4}, Case{4, 4}, Case{6, 6}, Case{0, 4}, Case{200, 4}}) {
        deck::SharedDeckState decks;
        project::SetlistManager setlist;
        TrackLogQueue track_log;
        auto [tx, rx] = core::make_channel<msg::TrackLogMessage>();
        track_log.pending = std::move(rx);
        (void)tx.send(msg::track_log::TrackLoaded{"Artist", "Queued", 1});
        track_log.logger.enabled = true;
        track_log.logger.pending.push_back(project::TrackEvent{"Title", "Artist", "", "track_changed_deck_1", 1});
        auto s = settings::initial_settings();
        s.deck_count = c.deck_count;
        s.fps = settings::FrameRate::FrameRate29;
        s.global_timecode_offset = 1.5f;
        s.fader_control_mode = 3;
        s.webviewer_mode = 1;
        s.fuzzy_matching = false;
        s.fuzzy_threshold = 0.5f;
        s.track_logging_enabled = false;
        ApplyTargets targets{nullptr, nullptr, nullptr, &setlist, &track_log, &decks};
        apply_settings(targets, s);
        EXPECT_EQ(decks.deck_count.load(), c.applied);
        EXPECT_DOUBLE_EQ(decks.frame_rate.load(), 29.97);
        EXPECT_DOUBLE_EQ(decks.timecode_offset.load(), 1.5);
        EXPECT_EQ(decks.fader_follow_mode.load(), 3);
        EXPECT_EQ(decks.web_view_mode.load(), 1);
        EXPECT_FALSE(setlist.fuzzy);
        EXPECT_FLOAT_EQ(setlist.threshold, 0.5f);
        EXPECT_FALSE(track_log.enabled->load());
        EXPECT_FALSE(track_log.logger.enabled);
        // Turning logging off drops what was waiting, queued or already forwarded.
        EXPECT_FALSE(track_log.pending->try_recv().has_value());
        EXPECT_TRUE(track_log.logger.pending.empty());
    }
}

struct MidiFixture {
    midi::MidiManager manager;
    MidiFixture(std::size_t capacity) {
        auto [out_tx, out_rx] = core::make_bounded_channel<midi::MidiOutMessage>(capacity);
        auto [cmd_tx, cmd_rx] = core::make_bounded_channel<midi::MidiCommand>(capacity);
        manager.output = std::move(out_tx);
        manager.output_receiver = std::move(out_rx);
        manager.commands = std::move(cmd_tx);
        manager.command_receiver = std::move(cmd_rx);
    }
};

TEST(ApplySettings, MidiDevicesAndSwitches) {
    MidiFixture m(100);
    auto s = settings::initial_settings();
    s.midi_enabled = true;
    s.midi_settings.midi_output_device = "Out A";
    s.midi_settings.midi_input_devices = "In B";
    s.midi_clock_enabled = true;
    ApplyTargets targets;
    targets.midi = &m.manager;
    apply_settings(targets, s);
    EXPECT_EQ(std::get<midi::command::SelectOutput>(*m.manager.command_receiver.try_recv()).name, "Out A");
    EXPECT_EQ(std::get<midi::command::SelectInput>(*m.manager.command_receiver.try_recv()).name, "In B");
    EXPECT_TRUE(std::get<midi::out::ClockSwitch>(*m.manager.output_receiver.try_recv()).on);
    EXPECT_FALSE(std::get<midi::out::TimecodeSwitch>(*m.manager.output_receiver.try_recv()).on);

    s.midi_enabled = false;
    apply_settings(targets, s);
    EXPECT_TRUE(std::holds_alternative<midi::command::Disable>(*m.manager.command_receiver.try_recv()));
}

TEST(ApplySettings, FullMidiQueueIsDroppedAfterTheDeadline) {
    MidiFixture m(1);
    (void)m.manager.commands.send(midi::command::StopLearn{});
    (void)m.manager.output.send(midi::out::ClockSwitch{});
    log::ScopedCapture capture;
    ApplyTargets targets;
    targets.midi = &m.manager;
    targets.midi_send_deadline = std::chrono::milliseconds(20);
    const auto start = std::chrono::steady_clock::now();
    apply_settings(targets, settings::initial_settings());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "queue full"));
}

}  // namespace
}  // namespace nv::app
