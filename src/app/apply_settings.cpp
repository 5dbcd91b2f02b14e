#include "app/apply_settings.h"

#include "core/log.h"

namespace nv::app {
namespace {

using namespace msg::cmd;

void send(net::NetworkHandle& network, msg::NetworkCommand command) {
    // A closed channel means the network thread has ended; the remaining steps still run.
    (void)network.commands.send(std::move(command));
}

// The network thread's flags lag behind the queue (a start still queued has not set its flag),
// so a restart always sends the stop first.
template <typename Stop, typename Start>
void restart(net::NetworkHandle& network, Start start) {
    send(network, Stop{});
    send(network, std::move(start));
}

template <typename Stop>
void stop_if_running(net::NetworkHandle& network, const std::atomic<bool>& running) {
    if (running.load()) send(network, Stop{});
}

template <typename T>
void send_midi(core::Sender<T>& sender, T item, std::chrono::milliseconds deadline, const char* what) {
    auto sent = sender.send_timeout(std::move(item), deadline);
    if (!sent && sent.error() != core::SendError::Disconnected)
        log::warn(log::kApp, "MIDI {} queue full; dropped a settings command", what);
}

void apply_network(net::NetworkHandle& network, const settings::Settings& s) {
    auto& flags = *network.shared;
    restart<StopYrpListener>(network, StartYrpListener{s.ip, s.port, s.multicast, s.effective_receive_mode()});

    if (s.osc_enabled) {
        restart<StopOscListener>(network, StartOscListener{s.osc_receiver_ip, s.osc_receiver_port});
        log::info(log::kApp, "Started OSC listener on {}:{}", log::escape_control(s.osc_receiver_ip),
                  s.osc_receiver_port);
    } else {
        stop_if_running<StopOscListener>(network, flags.osc_output_on);  // on even when the listener failed
    }
    send(network, SetOscTarget{s.osc_sender_ip, s.osc_sender_port});

    if (s.artnet_control_enabled) {
        restart<StopArtnetListener>(network, StartArtnetListener{s.artnet_listen_address, s.artnet_control_subnet,
                                                                 s.artnet_control_universe, s.artnet_control_channel});
        log::info(log::kApp, "Started Artnet control listener (subnet {}, universe {}, channel {})",
                  s.artnet_control_subnet, s.artnet_control_universe, s.artnet_control_channel);
    } else {
        stop_if_running<StopArtnetListener>(network, flags.artnet_listener_running);
    }

    if (s.sacn_control_enabled) {
        restart<StopSacnListener>(network, StartSacnListener{s.sacn_listen_address, s.sacn_universe, s.sacn_channel});
        log::info(log::kApp, "Started sACN control listener (universe {}, channel {})", s.sacn_universe,
                  s.sacn_channel);
    } else {
        stop_if_running<StopSacnListener>(network, flags.sacn_listener_running);
    }

    if (s.ableton_link_enabled)
        send(network, EnableLink{});
    else
        send(network, DisableLink{});
    send(network, SetArtnetBindAddress{s.artnet_bind_address});
    send(network, SetArtnetEnabled{s.artnet_enabled});
}

void apply_network_late(net::NetworkHandle& network, const settings::Settings& s) {
    auto& flags = *network.shared;
    if (s.webserver_enabled) {
        restart<StopWebServer>(network, StartWebServer{s.webserver_port});
        log::info(log::kApp, "Started web server on port {}", s.webserver_port);
    } else {
        stop_if_running<StopWebServer>(network, flags.web_server_running);
    }
    send(network, PublishMode{s.webviewer_mode});
    send(network, SetAmbrelMode{s.ambrel_mode});
    send(network, SetAmbrelRole{s.ambrel_role});

    flags.tcnet_routing.store(s.tcnet_routing);
    if (s.tcnet_enabled) {
        restart<StopTcnet>(network, StartTcnet{s.tcnet_bind_address});
        log::info(log::kApp, "Started TCNet on {}", log::escape_control(s.tcnet_bind_address));
    } else {
        stop_if_running<StopTcnet>(network, flags.tcnet_running);
    }

    send(network, SetMa3Enabled{s.ma3_enabled});
    if (s.ma3_enabled) {
        send(network, SetMa3Target{s.ma3_sender_address, s.ma3_sender_port});
        send(network, SetMa3Command{s.ma3_cmd_string});
        send(network, SetMa3BaseAddress{s.ma3_base_address});
        log::info(log::kApp, "MA3 integration enabled. Target: {}:{}, Command String: {}",
                  log::escape_control(s.ma3_sender_address), s.ma3_sender_port, log::escape_control(s.ma3_cmd_string));
    }
}

void apply_midi_devices(midi::MidiManager& m, const settings::Settings& s, std::chrono::milliseconds deadline) {
    const auto& ms = s.midi_settings;
    if (!s.midi_enabled) {
        send_midi<midi::MidiCommand>(m.commands, midi::command::Disable{}, deadline, "device");
        return;
    }
    if (ms.midi_output_device) {
        log::info(log::kApp, "Setting MIDI output device to {}", log::escape_control(*ms.midi_output_device));
        send_midi<midi::MidiCommand>(m.commands, midi::command::SelectOutput{*ms.midi_output_device}, deadline,
                                     "device");
    }
    if (ms.midi_input_devices) {
        log::info(log::kApp, "Setting MIDI input device to {}", log::escape_control(*ms.midi_input_devices));
        send_midi<midi::MidiCommand>(m.commands, midi::command::SelectInput{*ms.midi_input_devices}, deadline,
                                     "device");
    }
}

}  // namespace

std::uint8_t applied_deck_count(std::uint8_t deck_count) { return deck_count == 6 ? 6 : 4; }

void apply_settings(ApplyTargets& t, const settings::Settings& s) {
    if (t.network) apply_network(*t.network, s);
    if (t.audio) audio::apply_audio_settings(*t.audio, s);
    if (t.midi) apply_midi_devices(*t.midi, s, t.midi_send_deadline);
    if (t.ndi) t.ndi->push(s);
    if (t.video_out)
        (void)t.video_out->send_command(waveform::video_out::configure_command(
            s.video_out_enabled, {s.video_out_backend, s.video_out_device, s.video_out_mode, s.video_out_timecode,
                                  s.video_out_key, s.video_out_captions}));
    if (t.network) apply_network_late(*t.network, s);
    if (t.deck) {
        t.deck->web_view_mode.store(s.webviewer_mode);
        t.deck->relay_mode.store(s.ambrel_mode);
    }
    if (t.midi) {
        send_midi<midi::MidiOutMessage>(t.midi->output, midi::out::ClockSwitch{s.midi_clock_enabled},
                                        t.midi_send_deadline, "output");
        send_midi<midi::MidiOutMessage>(t.midi->output, midi::out::TimecodeSwitch{s.midi_timecode_enabled},
                                        t.midi_send_deadline, "output");
    }
    if (t.network) {
        if (s.ambrel_enabled) {
            send(*t.network, StopAmbrel{});
            log::info(log::kApp, "Starting Ambrel");
            (void)net::start_ambrel(*t.network);
        } else {
            stop_if_running<StopAmbrel>(*t.network, t.network->shared->relay_client_running);
        }
    }
    if (t.track_log) t.track_log->set_enabled(s.track_logging_enabled);
    if (t.setlist) {
        t.setlist->fuzzy = s.fuzzy_matching;
        t.setlist->threshold = s.fuzzy_threshold;
    }
    if (t.deck) {
        t.deck->timecode_offset.store(static_cast<double>(s.global_timecode_offset));
        t.deck->frame_rate.store(settings::frames_per_second(s.fps));
        t.deck->fader_follow_mode.store(s.fader_control_mode);
        t.deck->deck_count.store(applied_deck_count(s.deck_count));
    }
}

}  // namespace nv::app
