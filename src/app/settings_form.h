#pragma once
// The Settings window's form: one field per setting it shows, holding texts exactly as typed,
// choices as integers, gains as floats and switches as flags; and its conversion into Settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace nv::app {

struct SettingsForm {
    // Texts copied as typed.
    std::string ip, artnet_bind_address, artnet_listen_address, sacn_listen_address, tcnet_bind_address;
    std::string osc_sender_ip, osc_receiver_ip;
    std::string video_out_backend, video_out_device, video_out_mode;
    std::string ma3_cmd_string, ma3_sender_address, ma3_base_address;
    std::string device_name;
    // Texts that become absent when empty.
    std::string encryption_key, midi_output_device, midi_input_device;
    // Numbers as typed.
    std::string port, osc_sender_port, osc_receiver_port, ma3_sender_port, webserver_port;
    std::string artnet_control_subnet, artnet_control_universe, artnet_control_channel;
    std::string sacn_channel, sacn_universe;
    std::string sample_rate, buffer_size;
    std::string ndi_frame_rate, ndi_window_seconds;
    // Positions in the window's lists: -1 when the stored text is not offered.
    std::int32_t ip_index = -1, osc_receiver_ip_index = -1, artnet_bind_address_index = -1;
    std::int32_t artnet_listen_address_index = -1, sacn_listen_address_index = -1, tcnet_bind_address_index = -1;
    std::int32_t device_name_index = -1, sample_rate_index = -1, buffer_size_index = -1;
    std::int32_t midi_output_device_index = -1, midi_input_device_index = -1;
    // Choices.
    std::int32_t multicast_mode = 2;
    std::int32_t monitor_resolution = 0;  // 0 "720p", 1 "1080p"
    std::int32_t webviewer_mode = 0, ambrel_mode = 0, ambrel_role = 0, mcp_mode = 0, fader_control_mode = 0;
    std::int32_t deck_count = 4;
    std::int32_t waveform_shader = 0;
    std::int32_t tcnet_routing = static_cast<std::int32_t>(settings::kDefaultTcnetRouting);
    settings::FrameRate fps = settings::FrameRate::FrameRate30;
    // Values copied unchanged.
    float timecode_gain = 1.0f, metronome_gain = 1.0f, metronome_offset_ms = 0.0f;
    float fuzzy_threshold = 0.8f, global_timecode_offset = 0.0f;
    float hsv_h = 0.0f, hsv_s = 1.0f, hsv_v = 1.0f;
    std::int32_t ltc_channel_mask = -1, ltc_b_channel_mask = 0, metro_channel_mask = -1;
    std::vector<std::int32_t> routing;
    bool ltc_enabled = false, artnet_enabled = false, artnet_control_enabled = false, sacn_control_enabled = false;
    bool tcnet_enabled = false, osc_enabled = false, midi_enabled = false, midi_clock_enabled = false;
    bool midi_timecode_enabled = false, ableton_link_enabled = false, scripting_enabled = false;
    bool ndi_enabled = false, ndi_full_ui = false, video_out_enabled = false, video_out_timecode = false;
    bool video_out_key = false, video_out_captions = false, webserver_enabled = false, ambrel_enabled = false;
    bool glow = false, waveform_cues = false, deck_cue_lists = false, float_on_top = false;
    bool restore_window_layout = false, metronome_enabled = false, ma3_enabled = false;
    bool track_logging_enabled = false, always_request_waveforms = false, two_decks_mode = false;
    bool fuzzy_matching = false;
    bool operator==(const SettingsForm&) const = default;
};

// Builds every key from the form alone; bad numbers take their defaults, so it cannot fail.
settings::Settings settings_from_ui(SettingsForm form);

// One or more decimal digits with an optional single leading "+", fitting the width; no trimming.
std::optional<std::uint64_t> parse_form_number(std::string_view text, std::uint64_t max);

}  // namespace nv::app
