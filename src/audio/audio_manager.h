#pragma once
// The audio engine's handle: the output configuration and stream, the live parameters read by the
// audio callback, the clicks, and the flags shared with the device watchdog.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/audio_host.h"
#include "audio/output_state.h"
#include "core/seqlock.h"
#include "core/worker.h"
#include "msg/audio_clock.h"
#include "msg/clock_line.h"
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

// The decks' side of the audio callback: one record, written by deck processing.
using AudioClockCell = core::Seqlock<msg::AudioClock>;
// The live deck's playhead, written by deck processing; LTC A carries its frames.
using ClockLineCell = core::Seqlock<msg::ClockLine>;

// Copied whole into the watchdog thread; every part is shared.
struct AudioParts {
    std::shared_ptr<OutputState> output;
    std::shared_ptr<const AudioClockCell> clock;
    std::shared_ptr<const ClockLineCell> live_clock;
    std::shared_ptr<std::atomic<bool>> device_lost;
    std::shared_ptr<ConfigSlot> config;
    std::shared_ptr<const std::vector<float>> click_a;
    std::shared_ptr<const std::vector<float>> click_b;
    std::shared_ptr<std::atomic<bool>> reopen;  // set while a reopen is in progress
    std::shared_ptr<AudioHost> host;
};

struct AudioManager {
    AudioParts parts;
};

// Frame rate from `fps`, buffer size, sample rate and the output switch from the settings; no device.
// A missing clock or live clock reads as a record with no live deck.
AudioManager make_audio_manager(const settings::Settings& settings, std::shared_ptr<const AudioClockCell> clock,
                                std::shared_ptr<const ClockLineCell> live_clock, std::shared_ptr<AudioHost> host);

struct AudioDeps {
    settings::Settings settings;  // as applied at start-up (the output switch may be off for the run)
    std::shared_ptr<const AudioClockCell> clock;
    std::shared_ptr<AudioHost> host;
    std::shared_ptr<const ClockLineCell> live_clock;  // none: LTC A stays silent
};

// The audio engine for the whole run: the manager, its output stream, "ltc-log" and
// "audio-device-watchdog". Destroying it stops the watchdog, then "ltc-log", then closes the
// stream. The manager keeps its address when the runtime is moved.
class AudioRuntime {
public:
    // Builds the manager, opens the output (a missing device is logged and the engine carries on)
    // and starts both threads. A watchdog that cannot be started is logged ("Could not start the
    // audio device watchdog: ..."); a status log that cannot be started is left out silently.
    static AudioRuntime start(const AudioDeps& deps);

    AudioRuntime(AudioRuntime&& other) noexcept = default;
    AudioRuntime& operator=(AudioRuntime&& other) noexcept;
    ~AudioRuntime();

    AudioManager& manager() { return *manager_; }
    const AudioManager& manager() const { return *manager_; }
    bool ltc_log_running() const { return ltc_log_.joinable(); }
    bool watchdog_running() const { return watchdog_.joinable(); }

private:
    AudioRuntime() = default;
    void stop();

    std::unique_ptr<AudioManager> manager_;
    core::Worker ltc_log_;
    core::Worker watchdog_;
};

// Opens the configured output (the default one when none is named) unless output is switched off.
// Logs its own failures; clears the reopen flag.
void open_output(const AudioParts& parts);

// Applying settings: stores the configuration, reopens the output and sets the live parameters.
void apply_audio_settings(const AudioParts& parts, const settings::Settings& settings);

// `ms` / 1000 × rate in 32-bit floating point, halves away from zero, saturated (NaN → 0).
std::int32_t metronome_offset_samples(float ms, std::uint32_t sample_rate);

// Body of "ltc-log": every 250 ms logs a change of the LTC A and B status; ends when stopped.
void ltc_status_log_loop(std::shared_ptr<const OutputState> state, std::stop_token stop);

// Body of "audio-device-watchdog": every 250 ms reopens the output after a device loss; ends when
// stopped.
void audio_device_watchdog_loop(AudioParts parts, std::stop_token stop);

// Output devices as "name (Host)", cached for 20 seconds; empty when enumeration fails.
std::vector<std::string> list_audio_hosts(AudioHost& host);

struct DeviceRecord {
    std::vector<std::uint32_t> sample_rates;  // of 44100, 48000, 96000, 128000, 192000
    std::vector<std::uint32_t> buffer_sizes;  // 128 to 2048
    unsigned channels = 0;
};
std::optional<DeviceRecord> find_output_device(AudioHost& host, const std::string& display_name);

}  // namespace nv::audio
