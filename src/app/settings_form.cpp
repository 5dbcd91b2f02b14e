#include "app/settings_form.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace nv::app {
namespace {

template <typename T>
T number_or(std::string_view text, T fallback) {
    const auto v = parse_form_number(text, std::numeric_limits<T>::max());
    return v ? static_cast<T>(*v) : fallback;
}

// The control inputs match Subnet and Universe against the nibbles of the SubUni byte and count
// channels from 0 in a 512-slot frame, so a larger value could never match.
std::uint16_t dmx_field(std::string_view text, std::uint16_t top) {
    return std::min<std::uint16_t>(number_or<std::uint16_t>(text, 0), top);
}

std::uint8_t choice_or(std::int32_t value, std::uint8_t fallback) {
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : fallback;
}

std::optional<std::string> absent_if_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Decimal notation, or inf/infinity/nan in any case; the whole text must be used.
std::optional<double> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    auto lower = [](std::string_view t) {
        std::string out(t);
        for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const auto word = lower(body);
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    double value = 0;
    const auto [end, err] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (err != std::errc{} || end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

}  // namespace

std::optional<std::uint64_t> parse_form_number(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

settings::Settings settings_from_ui(SettingsForm f) {
    settings::Settings s;
    s.ip = std::move(f.ip);
    s.artnet_bind_address = std::move(f.artnet_bind_address);
    s.artnet_listen_address = std::move(f.artnet_listen_address);
    s.sacn_listen_address = std::move(f.sacn_listen_address);
    s.tcnet_bind_address = std::move(f.tcnet_bind_address);
    s.osc_sender_ip = std::move(f.osc_sender_ip);
    s.osc_receiver_ip = std::move(f.osc_receiver_ip);
    s.video_out_backend = std::move(f.video_out_backend);
    s.video_out_device = std::move(f.video_out_device);
    s.video_out_mode = std::move(f.video_out_mode);
    s.ma3_cmd_string = std::move(f.ma3_cmd_string);
    s.ma3_sender_address = std::move(f.ma3_sender_address);
    s.ma3_base_address = std::move(f.ma3_base_address);
    s.audio_settings.device_name = std::move(f.device_name);
    s.encryption_key = absent_if_empty(std::move(f.encryption_key));
    s.midi_settings.midi_output_device = absent_if_empty(std::move(f.midi_output_device));
    s.midi_settings.midi_input_devices = absent_if_empty(std::move(f.midi_input_device));

    s.port = number_or<std::uint16_t>(f.port, 3650);
    s.osc_sender_port = number_or<std::uint16_t>(f.osc_sender_port, 9000);
    s.osc_receiver_port = number_or<std::uint16_t>(f.osc_receiver_port, 8000);
    s.ma3_sender_port = number_or<std::uint16_t>(f.ma3_sender_port, 8000);
    s.webserver_port = number_or<std::uint16_t>(f.webserver_port, 8080);
    s.artnet_control_subnet = dmx_field(f.artnet_control_subnet, 15);
    s.artnet_control_universe = dmx_field(f.artnet_control_universe, 15);
    s.artnet_control_channel = dmx_field(f.artnet_control_channel, 511);
    s.sacn_channel = dmx_field(f.sacn_channel, 511);
    s.sacn_universe = std::clamp<std::uint16_t>(number_or<std::uint16_t>(f.sacn_universe, 1), 1, 63999);
    s.audio_settings.sample_rate = number_or<std::uint32_t>(f.sample_rate, 44100);
    s.audio_settings.buffer_size = number_or<std::uint64_t>(f.buffer_size, 512);
    // The NDI sender runs at 30 for any rate that is not finite and above 0, so that is what is stored;
    // spaces around the number are dropped as for the window.
    const auto rate = parse_decimal(trim(f.ndi_frame_rate));
    s.ndi_frame_rate = rate && std::isfinite(*rate) && *rate > 0 ? *rate : 30.0;
    const auto window = parse_decimal(trim(f.ndi_window_seconds));
    s.ndi_window_seconds = window && std::isfinite(*window) && *window > 0 ? *window : 4.0;

    s.multicast_mode = choice_or(f.multicast_mode, 2);
    s.multicast = f.multicast_mode == 1;
    s.monitor_resolution = f.monitor_resolution == 1 ? 1080 : 720;
    s.webviewer_mode = choice_or(f.webviewer_mode, 0);
    s.ambrel_mode = choice_or(f.ambrel_mode, 0);
    s.ambrel_role = f.ambrel_role > 0 ? 1 : 0;
    s.mcp_mode = choice_or(f.mcp_mode, 0);
    s.fader_control_mode = choice_or(f.fader_control_mode, 0);
    s.deck_count = choice_or(f.deck_count, 4);
    s.waveform_shader = f.waveform_shader;
    s.tcnet_routing = static_cast<std::uint32_t>(f.tcnet_routing);
    s.fps = f.fps;

    s.audio_settings.timecode_gain = f.timecode_gain;
    s.audio_settings.metronome_gain = f.metronome_gain;
    s.audio_settings.metronome_offset_ms = f.metronome_offset_ms;
    s.fuzzy_threshold = f.fuzzy_threshold;
    s.global_timecode_offset = f.global_timecode_offset;
    s.hsv = settings::Hsv{f.hsv_h, f.hsv_s, f.hsv_v};
    s.audio_settings.ltc_channel_mask = static_cast<std::uint32_t>(f.ltc_channel_mask);
    s.audio_settings.ltc_b_channel_mask = static_cast<std::uint32_t>(f.ltc_b_channel_mask);
    s.audio_settings.metro_channel_mask = static_cast<std::uint32_t>(f.metro_channel_mask);
    s.audio_settings.routing = std::move(f.routing);

    s.ltc_enabled = f.ltc_enabled;
    s.artnet_enabled = f.artnet_enabled;
    s.artnet_control_enabled = f.artnet_control_enabled;
    s.sacn_control_enabled = f.sacn_control_enabled;
    s.tcnet_enabled = f.tcnet_enabled;
    s.osc_enabled = f.osc_enabled;
    s.midi_enabled = f.midi_enabled;
    s.midi_clock_enabled = f.midi_clock_enabled;
    s.midi_timecode_enabled = f.midi_timecode_enabled;
    s.ableton_link_enabled = f.ableton_link_enabled;
    s.scripting_enabled = f.scripting_enabled;
    s.ndi_enabled = f.ndi_enabled;
    s.ndi_full_ui = f.ndi_full_ui;
    s.video_out_enabled = f.video_out_enabled;
    s.video_out_timecode = f.video_out_timecode;
    s.video_out_key = f.video_out_key;
    s.video_out_captions = f.video_out_captions;
    s.webserver_enabled = f.webserver_enabled;
    s.ambrel_enabled = f.ambrel_enabled;
    s.glow = f.glow;
    s.waveform_cues = f.waveform_cues;
    s.deck_cue_lists = f.deck_cue_lists;
    s.float_on_top = f.float_on_top;
    s.restore_window_layout = f.restore_window_layout;
    s.metronome_enabled = f.metronome_enabled;
    s.ma3_enabled = f.ma3_enabled;
    s.track_logging_enabled = f.track_logging_enabled;
    s.always_request_waveforms = f.always_request_waveforms;
    s.two_decks_mode = f.two_decks_mode;
    s.fuzzy_matching = f.fuzzy_matching;

    // Only start-up and the layout choice change these; update_from keeps the running values.
    s.midi_enable_migrated = true;
    s.audio_output_enabled = true;
    s.stacked_layout = false;
    return s;
}

}  // namespace nv::app
