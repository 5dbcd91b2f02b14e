#pragma once
// The program's configuration record and its file settings.json.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/json_reader.h"

namespace nv::settings {

enum class FrameRate : std::uint8_t { FrameRate24, FrameRate25, FrameRate29, FrameRate30 };

double frames_per_second(FrameRate rate);          // 24, 25, 29.97, 30
std::string_view frame_rate_name(FrameRate rate);  // "FrameRate24", ...
std::optional<FrameRate> frame_rate_from_name(std::string_view name);

struct MidiSettings {
    std::optional<std::string> midi_output_device;
    // Older files hold a list of names here; the first one is kept.
    std::optional<std::string> midi_input_devices;
    bool operator==(const MidiSettings&) const = default;
};

// Field initialisers are the values a new file gets; the first five keys are required in a file.
struct AudioSettings {
    std::optional<std::string> device_name;
    std::uint64_t buffer_size = 512;
    std::uint32_t sample_rate = 44100;
    float timecode_gain = 1.0f;
    float metronome_gain = 1.0f;
    std::vector<std::int32_t> routing;
    std::uint32_t ltc_channel_mask = 0xFFFFFFFFu;
    std::uint32_t ltc_b_channel_mask = 0;
    std::uint32_t metro_channel_mask = 0xFFFFFFFFu;
    float metronome_offset_ms = 0.0f;
    bool operator==(const AudioSettings&) const = default;
};

struct Hsv {
    float h = 0.0f;
    float s = 1.0f;
    float v = 1.0f;
    bool operator==(const Hsv&) const = default;
};

inline constexpr std::uint32_t kDefaultTcnetRouting = 1837265;  // layers 1-4 → decks 1-4, M → live deck

std::string default_ma3_cmd_string();    // "Master 3.1 at BPM $BPM"
std::string default_ma3_base_address();  // "/gma3/cmd"
std::string default_loopback_address();  // "127.0.0.1"

// Field initialisers are the values used when a key is missing from an existing file;
// initial_settings() gives the values of a new file. Declaration order is the written order.
struct Settings {
    bool ltc_enabled = true;
    FrameRate fps = FrameRate::FrameRate30;
    std::string ip = "127.0.0.1";
    std::uint16_t port = 3650;
    bool multicast = false;
    std::optional<std::uint8_t> multicast_mode;
    bool artnet_enabled = false;
    std::string artnet_bind_address = "127.0.0.1";
    bool artnet_control_enabled = false;
    std::string artnet_listen_address;
    std::uint16_t artnet_control_subnet = 0;
    std::uint16_t artnet_control_universe = 0;
    std::uint16_t artnet_control_channel = 0;
    bool sacn_control_enabled = false;
    std::string sacn_listen_address;
    std::uint16_t sacn_universe = 0;
    std::uint16_t sacn_channel = 0;
    bool tcnet_enabled = false;
    std::string tcnet_bind_address;
    std::uint32_t tcnet_routing = kDefaultTcnetRouting;
    bool osc_enabled = false;
    std::string osc_sender_ip = "127.0.0.1";
    std::uint16_t osc_sender_port = 9000;
    std::string osc_receiver_ip = "127.0.0.1";
    std::uint16_t osc_receiver_port = 8000;
    bool midi_enabled = false;
    bool midi_enable_migrated = false;
    MidiSettings midi_settings;
    bool midi_clock_enabled = false;
    bool midi_timecode_enabled = false;
    bool ableton_link_enabled = false;
    bool scripting_enabled = false;
    AudioSettings audio_settings;
    std::optional<std::string> encryption_key;
    std::optional<double> ndi_frame_rate;
    bool ndi_enabled = false;
    bool ndi_full_ui = true;
    double ndi_window_seconds = 4.0;
    std::uint32_t monitor_resolution = 720;
    bool video_out_enabled = false;
    std::string video_out_backend;
    std::string video_out_device;
    std::string video_out_mode;
    bool video_out_timecode = true;
    bool video_out_key = false;
    bool video_out_captions = false;
    bool webserver_enabled = false;
    std::uint16_t webserver_port = 0;
    std::uint8_t webviewer_mode = 0;
    bool ambrel_enabled = false;
    std::uint8_t ambrel_mode = 0;
    std::uint8_t ambrel_role = 0;
    std::uint8_t mcp_mode = 0;
    std::optional<std::int32_t> waveform_shader;
    std::optional<Hsv> hsv;
    bool glow = false;
    bool waveform_cues = true;
    bool deck_cue_lists = true;
    bool float_on_top = false;
    bool restore_window_layout = true;
    bool stacked_layout = false;
    std::uint8_t deck_count = 4;
    bool audio_output_enabled = true;
    bool metronome_enabled = false;
    bool ma3_enabled = false;
    std::string ma3_cmd_string = default_ma3_cmd_string();
    std::string ma3_sender_address = default_loopback_address();
    std::uint16_t ma3_sender_port = 9000;
    std::string ma3_base_address = default_ma3_base_address();
    bool track_logging_enabled = false;
    bool always_request_waveforms = false;
    bool two_decks_mode = false;
    bool fuzzy_matching = false;
    float fuzzy_threshold = 0.8f;
    float global_timecode_offset = 0.0f;
    std::uint8_t fader_control_mode = 0;

    bool operator==(const Settings&) const = default;

    // Reads one record from the file's JSON text; errors name line and column.
    static std::expected<Settings, JsonError> deserialize(std::string_view json);
    // The file's text: 2-space indent, keys in declared order, no final newline. Fails only for a
    // number that JSON cannot hold (a non-finite f32), which would make the file unreadable.
    std::expected<std::string, std::string> to_json_text() const;
    // Writes to_json_text() to the path (mode 0600; it may hold the chat key) through a
    // temporary sibling and a rename.
    std::expected<void, std::string> serialize(const std::filesystem::path& path) const;

    // Takes every value from `source` except midi_enable_migrated, stacked_layout and
    // audio_output_enabled, which only start-up and the layout choice change.
    void update_from(const Settings& source);

    // YRP receive mode 0 Off, 1 Listen, 2 Broadcast: multicast_mode, else from `multicast`;
    // values above 2 count as 2.
    std::uint8_t effective_receive_mode() const;
};

// Every key with its new-file value.
Settings initial_settings();

// <config>/settings.json, or the relative "settings.json" without a configuration directory.
std::filesystem::path settings_path();

// Start-up read: creates the file with initial_settings() when it is missing; otherwise reads it
// (a parse error fails with "<path>:<line>:<column>: <problem>" and leaves the file untouched),
// repairs the grandMA3 keys and runs the one-time MIDI enabling, rewriting the file when either
// changed something.
std::expected<Settings, std::string> load_settings(const std::filesystem::path& path);

}  // namespace nv::settings
