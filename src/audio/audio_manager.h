#pragma once
// The audio engine's handle: the output configuration and stream, the live parameters read by the
// audio callback, the clicks, and the flags shared with the device watchdog.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_host.h"
#include "audio/output_state.h"
#include "deck/shared_deck_state.h"
#include "settings/settings.h"

namespace nv::audio {

inline constexpr std::string_view kLogTarget = "NembraViewer3::audio";

struct AudioConfig {
    std::optional<std::string> device_name;  // display name; none = the default output
    std::uint32_t sample_rate = 44100;
    std::uint64_t buffer_size = 512;
    double frame_rate = 30.0;
    bool output_enabled = true;
    std::unique_ptr<OutputStream> stream;  // emptied to close it
};

struct ConfigSlot {
    std::mutex mutex;
    AudioConfig value;
};

// Copied whole into the watchdog thread; every part is shared.
struct AudioParts {
    std::shared_ptr<OutputState> output;
    std::shared_ptr<const deck::SharedDeckState> deck;
    std::shared_ptr<std::atomic<bool>> device_lost;
    std::shared_ptr<ConfigSlot> config;
    std::shared_ptr<const std::vector<float>> click_a;
    std::shared_ptr<const std::vector<float>> click_b;
    std::shared_ptr<std::atomic<bool>> reopen;  // set while a reopen is in progress
    std::shared_ptr<AudioHost> host;
};

struct AudioManager {
    AudioParts parts;
    std::shared_ptr<const int> keep_alive;  // the watchdog ends once this is gone
};

// Frame rate from `fps`, buffer size, sample rate and the output switch from the settings; no device.
AudioManager make_audio_manager(const settings::Settings& settings, std::shared_ptr<const deck::SharedDeckState> deck,
                                std::shared_ptr<AudioHost> host);

struct AudioStart {
    AudioManager manager;
    std::thread ltc_log;   // "ltc-log"; ends within 250 ms of the output state going away
    std::thread watchdog;  // "audio-device-watchdog"; ends within 250 ms of the manager going away
};

// Start-up: builds the manager, opens the output, starts "ltc-log" and "audio-device-watchdog".
// A watchdog that cannot be started is logged ("Could not start the audio device watchdog: ...").
AudioStart start_audio(const settings::Settings& settings, std::shared_ptr<const deck::SharedDeckState> deck,
                       std::shared_ptr<AudioHost> host);

// Opens the configured output (the default one when none is named) unless output is switched off.
// Logs its own failures; clears the reopen flag.
void open_output(const AudioParts& parts);

// Applying settings: stores the configuration, reopens the output and sets the live parameters.
void apply_audio_settings(const AudioParts& parts, const settings::Settings& settings);

// `ms` / 1000 × rate in 32-bit floating point, halves away from zero, saturated (NaN → 0).
std::int32_t metronome_offset_samples(float ms, std::uint32_t sample_rate);

// Body of "ltc-log": every 250 ms logs a change of the LTC A and B status; ends once the state is gone.
void ltc_status_log_loop(std::weak_ptr<const OutputState> state);

// Body of "audio-device-watchdog": every 250 ms reopens the output after a device loss; ends once
// the keep-alive token is gone.
void audio_device_watchdog_loop(AudioParts parts, std::weak_ptr<const int> keep_alive);

// Output devices as "name (Host)", cached for 20 seconds; empty when enumeration fails.
std::vector<std::string> list_audio_hosts(AudioHost& host);

struct DeviceRecord {
    std::vector<std::uint32_t> sample_rates;  // of 44100, 48000, 96000, 128000, 192000
    std::vector<std::uint32_t> buffer_sizes;  // 128 to 2048
    unsigned channels = 0;
};
std::optional<DeviceRecord> find_output_device(AudioHost& host, const std::string& display_name);

}  // namespace nv::audio
