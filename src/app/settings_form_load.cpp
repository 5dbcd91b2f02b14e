#include "app/settings_form_load.h"

#include <fmt/format.h>

#include <algorithm>


namespace nv::app {
namespace {

std::string decimal(auto value) { return fmt::format("{}", value); }

}  // namespace

int position_in(const std::vector<std::string>& list, const std::string& text) {
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void set_interface_lists(SettingsLists& lists, const std::vector<platform::Ipv4Interface>& interfaces) {
    lists.interface_addresses.clear();
    lists.interface_labels.clear();
    for (const auto& i : interfaces) {
        // Up without carrier (a cable out, an idle bridge) would bind a link that carries nothing.
        if (!i.up || !i.running) continue;
        auto address = platform::ipv4_to_text(i.address);
        lists.interface_labels.push_back(i.name.empty() ? address : address + " (" + i.name + ")");
        lists.interface_addresses.push_back(std::move(address));
    }
}

void set_device_lists(SettingsLists& lists, const std::optional<audio::DeviceRecord>& device) {
    lists.sample_rates.clear();
    lists.buffer_sizes.clear();
    if (device) {
        for (auto rate : device->sample_rates) lists.sample_rates.push_back(decimal(rate));
        for (auto size : device->buffer_sizes) lists.buffer_sizes.push_back(decimal(size));
    }
    if (lists.buffer_sizes.empty()) lists.buffer_sizes = {"128", "256", "512", "1024", "2048"};
    lists.audio_channel_count = device ? static_cast<int>(device->channels) : 2;
}

SettingsForm form_from_settings(const settings::Settings& s, const SettingsLists& lists) {
    SettingsForm f;
    const auto& a = s.audio_settings;
    f.routing = a.routing;
    f.artnet_bind_address = s.artnet_bind_address;
    f.artnet_listen_address = s.artnet_listen_address;
    f.sacn_listen_address = s.sacn_listen_address;
    f.tcnet_bind_address = s.tcnet_bind_address;
    f.osc_receiver_ip = s.osc_receiver_ip;
    f.osc_sender_ip = s.osc_sender_ip;
    f.ip = s.ip;
    f.ma3_cmd_string = s.ma3_cmd_string;
    f.ma3_sender_address = s.ma3_sender_address;
    f.ma3_base_address = s.ma3_base_address;
    f.video_out_backend = s.video_out_backend;
    f.video_out_device = s.video_out_device;
    f.video_out_mode = s.video_out_mode;
    f.device_name = a.device_name.value_or("");
    f.midi_output_device = s.midi_settings.midi_output_device.value_or("");
    f.midi_input_device = s.midi_settings.midi_input_devices.value_or("");
    f.encryption_key = s.encryption_key.value_or("");
    f.port = decimal(s.port);
    f.osc_receiver_port = decimal(s.osc_receiver_port);
    f.osc_sender_port = decimal(s.osc_sender_port);
    f.webserver_port = decimal(s.webserver_port);
    f.ma3_sender_port = decimal(s.ma3_sender_port);
    f.artnet_control_subnet = decimal(s.artnet_control_subnet);
    f.artnet_control_universe = decimal(s.artnet_control_universe);
    f.artnet_control_channel = decimal(s.artnet_control_channel);
    f.sacn_universe = decimal(s.sacn_universe);
    f.sacn_channel = decimal(s.sacn_channel);
    f.sample_rate = decimal(a.sample_rate);
    f.buffer_size = decimal(a.buffer_size);
    // Shortest form that reads back as the same number: "30", "29.97", "2.5".
    f.ndi_frame_rate = decimal(s.ndi_frame_rate.value_or(30.0));
    f.ndi_window_seconds = decimal(s.ndi_window_seconds);

    const auto& addresses = lists.interface_addresses;
    f.ip_index = position_in(addresses, s.ip);
    f.osc_receiver_ip_index = position_in(addresses, s.osc_receiver_ip);
    f.tcnet_bind_address_index = position_in(addresses, s.tcnet_bind_address);
    f.artnet_bind_address_index = position_in(addresses, s.artnet_bind_address);
    f.artnet_listen_address_index = position_in(addresses, s.artnet_listen_address);
    f.sacn_listen_address_index = position_in(addresses, s.sacn_listen_address);
    // A choice the lists do not offer is shown as missing rather than as another entry.
    f.device_name_index = f.device_name.empty() ? -1 : position_in(lists.audio_devices, f.device_name);
    f.sample_rate_index = position_in(lists.sample_rates, f.sample_rate);
    f.buffer_size_index = position_in(lists.buffer_sizes, f.buffer_size);
    f.midi_output_device_index =
        f.midi_output_device.empty() ? -1 : position_in(lists.midi_devices, f.midi_output_device);
    f.midi_input_device_index = f.midi_input_device.empty() ? -1 : position_in(lists.midi_devices, f.midi_input_device);

    f.monitor_resolution = s.monitor_resolution == 1080 ? 1 : 0;
    f.deck_count = s.deck_count == 6 ? 6 : 4;
    f.multicast_mode = s.multicast_mode ? *s.multicast_mode : (s.multicast ? 1 : 2);
    f.fps = s.fps;
    f.fader_control_mode = s.fader_control_mode;
    f.mcp_mode = s.mcp_mode;
    f.webviewer_mode = s.webviewer_mode;
    f.ambrel_mode = s.ambrel_mode;
    f.ambrel_role = s.ambrel_role;
    f.waveform_shader = s.waveform_shader.value_or(0);
    f.ltc_channel_mask = static_cast<std::int32_t>(a.ltc_channel_mask);
    f.ltc_b_channel_mask = static_cast<std::int32_t>(a.ltc_b_channel_mask);
    f.metro_channel_mask = static_cast<std::int32_t>(a.metro_channel_mask);
    f.tcnet_routing = static_cast<std::int32_t>(s.tcnet_routing);
    f.fuzzy_threshold = s.fuzzy_threshold;
    f.global_timecode_offset = s.global_timecode_offset;
    f.timecode_gain = a.timecode_gain;
    f.metronome_gain = a.metronome_gain;
    f.metronome_offset_ms = a.metronome_offset_ms;
    const auto hsv = s.hsv.value_or(settings::Hsv{});
    f.hsv_h = hsv.h;
    f.hsv_s = hsv.s;
    f.hsv_v = hsv.v;

    f.always_request_waveforms = s.always_request_waveforms;
    f.artnet_control_enabled = s.artnet_control_enabled;
    f.artnet_enabled = s.artnet_enabled;
    f.deck_cue_lists = s.deck_cue_lists;
    f.float_on_top = s.float_on_top;
    f.fuzzy_matching = s.fuzzy_matching;
    f.glow = s.glow;
    f.ableton_link_enabled = s.ableton_link_enabled;
    f.ltc_enabled = s.ltc_enabled;
    f.ma3_enabled = s.ma3_enabled;
    f.metronome_enabled = s.metronome_enabled;
    f.midi_clock_enabled = s.midi_clock_enabled;
    f.midi_enabled = s.midi_enabled;
    f.midi_timecode_enabled = s.midi_timecode_enabled;
    f.ndi_enabled = s.ndi_enabled;
    f.ndi_full_ui = s.ndi_full_ui;
    f.osc_enabled = s.osc_enabled;
    f.restore_window_layout = s.restore_window_layout;
    f.sacn_control_enabled = s.sacn_control_enabled;
    f.scripting_enabled = s.scripting_enabled;
    f.ambrel_enabled = s.ambrel_enabled;
    f.tcnet_enabled = s.tcnet_enabled;
    f.track_logging_enabled = s.track_logging_enabled;
    f.two_decks_mode = s.two_decks_mode;
    f.video_out_captions = s.video_out_captions;
    f.video_out_enabled = s.video_out_enabled;
    f.video_out_key = s.video_out_key;
    f.video_out_timecode = s.video_out_timecode;
    f.waveform_cues = s.waveform_cues;
    f.webserver_enabled = s.webserver_enabled;
    return f;
}

}  // namespace nv::app
