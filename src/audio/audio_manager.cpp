#include "audio/audio_manager.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "audio/clicks.h"
#include "audio/renderer.h"
#include "core/log.h"
#include "core/saturate_cast.h"

namespace nv::audio {

namespace {

constexpr auto kLoopInterval = std::chrono::milliseconds(250);
constexpr auto kDeviceCacheTime = std::chrono::seconds(20);

std::optional<OutputDevice> find_by_display_name(AudioHost& host, const std::string& name) {
    for (auto& d : host.output_devices())
        if (d.display_name() == name) return d;
    return std::nullopt;
}

const char* status_text(LtcStatus s) {
    switch (s) {
        case LtcStatus::Off:
            return "off";
        case LtcStatus::Sending:
            return "sending";
        case LtcStatus::Silent:
            return "stopped (silent)";
    }
    return "off";
}

}  // namespace

AudioManager make_audio_manager(const settings::Settings& settings, std::shared_ptr<const AudioClockCell> clock,
                                std::shared_ptr<const ClockLineCell> live_clock, std::shared_ptr<AudioHost> host) {
    AudioParts p;
    p.output = std::make_shared<OutputState>();
    p.clock = clock ? std::move(clock) : std::make_shared<const AudioClockCell>();
    p.live_clock = live_clock ? std::move(live_clock) : std::make_shared<const ClockLineCell>();
    p.device_lost = std::make_shared<std::atomic<bool>>(false);
    p.config = std::make_shared<ConfigSlot>();
    p.config->value.frame_rate = settings::frames_per_second(settings.fps);
    p.config->value.buffer_size = settings.audio_settings.buffer_size;
    p.config->value.sample_rate = settings.audio_settings.sample_rate;
    p.config->value.output_enabled = settings.audio_output_enabled;
    p.click_a = std::make_shared<const std::vector<float>>(click_a());
    p.click_b = std::make_shared<const std::vector<float>>(click_b());
    p.reopen = std::make_shared<std::atomic<bool>>(false);
    p.host = std::move(host);
    return AudioManager{std::move(p)};
}

AudioRuntime AudioRuntime::start(const AudioDeps& deps) {
    AudioRuntime runtime;
    runtime.manager_ =
        std::make_unique<AudioManager>(make_audio_manager(deps.settings, deps.clock, deps.live_clock, deps.host));
    const AudioParts& parts = runtime.manager_->parts;
    open_output(parts);
    try {
        runtime.ltc_log_ =
            core::Worker("ltc-log", [state = std::shared_ptr<const OutputState>(parts.output)](std::stop_token stop) {
                log::set_thread_name("ltc-log");
                ltc_status_log_loop(state, std::move(stop));
            });
    } catch (const std::system_error&) {
        // The status log is a convenience: start-up goes on without it, silently.
    }
    try {
        runtime.watchdog_ = core::Worker("audio-device-watchdog", [parts](std::stop_token stop) {
            log::set_thread_name("audio-device-watchdog");
            audio_device_watchdog_loop(parts, std::move(stop));
        });
    } catch (const std::system_error& e) {
        log::error(log::kApp, "Could not start the audio device watchdog: {}", e.what());
    }
    return runtime;
}

AudioRuntime& AudioRuntime::operator=(AudioRuntime&& other) noexcept {
    if (this != &other) {
        stop();
        manager_ = std::move(other.manager_);
        ltc_log_ = std::move(other.ltc_log_);
        watchdog_ = std::move(other.watchdog_);
    }
    return *this;
}

AudioRuntime::~AudioRuntime() { stop(); }

void AudioRuntime::stop() {
    // Reverse order of start; with the watchdog gone nothing reopens the stream being closed.
    watchdog_ = {};
    ltc_log_ = {};
    if (manager_) {
        std::lock_guard lock(manager_->parts.config->mutex);
        manager_->parts.config->value.stream.reset();
    }
}

void open_output(const AudioParts& parts) {
    std::lock_guard lock(parts.config->mutex);
    auto& cfg = parts.config->value;
    struct ClearReopen {
        const AudioParts& p;
        ~ClearReopen() { p.reopen->store(false); }
    } clear{parts};

    cfg.stream.reset();
    if (!cfg.output_enabled) {
        log::info(kLogTarget, "Audio output disabled; not opening an output stream");
        return;
    }
    std::optional<OutputDevice> device;
    // An empty name is how Apply stores "no device chosen": the default, not a missing device.
    if (cfg.device_name && !cfg.device_name->empty()) {
        device = find_by_display_name(*parts.host, *cfg.device_name);
        if (!device)
            log::warn(kLogTarget, "Audio output device '{}' not found; using the default output device",
                      log::escape_control(*cfg.device_name));
    }
    if (!device) device = parts.host->default_output();
    if (!device) {
        log::error(kLogTarget, "No default audio output device available.");
        return;
    }
    if (device->channels == 0) {
        log::error(kLogTarget, "Failed to query default output config for device: {}",
                   log::escape_control(device->name));
        return;
    }
    const std::uint32_t rate = cfg.sample_rate;
    const double fps = cfg.frame_rate;
    const auto frames = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(cfg.buffer_size, 16, 8192));
    auto output = parts.output;
    auto clock = parts.clock;
    auto live_clock = parts.live_clock;
    auto a = parts.click_a;
    auto b = parts.click_b;
    auto opened =
        parts.host->open(*device, rate, frames, [=](std::uint32_t granted, std::uint32_t latency) -> RenderFn {
            auto renderer = std::make_shared<Renderer>(output, clock, live_clock, rate, fps, granted,
                                                       static_cast<double>(latency) / rate, *a, *b);
            // Runs on the host's audio callback thread, which may be a new one after a reopen: its
            // lines take the log's real-time road, so logging there never allocates or waits.
            return [renderer](float* out, std::size_t n, std::size_t channels) {
                log::set_real_time_thread(true);
                renderer->render(out, n, channels);
            };
        });
    if (!opened) {
        log::error(kLogTarget, "Failed to build audio output stream: {}", opened.error());
        return;
    }
    log::info(kLogTarget, "Audio output opened on {} at {} Hz, {} frames per buffer",
              log::escape_control(device->display_name()), rate, opened->buffer_frames);
    cfg.stream = std::move(opened->stream);
}

std::int32_t metronome_offset_samples(float ms, std::uint32_t sample_rate) {
    const float product = ms / 1000.0f * static_cast<float>(sample_rate);
    return core::saturate_cast<std::int32_t>(std::round(product));
}

void apply_audio_settings(const AudioParts& parts, const settings::Settings& s) {
    parts.reopen->store(true);
    {
        std::lock_guard lock(parts.config->mutex);
        auto& cfg = parts.config->value;
        cfg.sample_rate = s.audio_settings.sample_rate;
        cfg.frame_rate = settings::frames_per_second(s.fps);
        cfg.buffer_size = s.audio_settings.buffer_size;
        cfg.device_name = s.audio_settings.device_name;
        cfg.stream.reset();
    }
    open_output(parts);
    log::info(log::kApp, "Audio manager reloaded successfully");

    auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    auto& p = parts.output->params;
    p.ltc_on = s.ltc_enabled;
    p.ltc_gain = clamp01(s.audio_settings.timecode_gain);
    p.metronome_on = s.metronome_enabled;
    p.metronome_gain = clamp01(s.audio_settings.metronome_gain);
    std::uint32_t rate = 0;
    {
        std::lock_guard lock(parts.config->mutex);
        rate = parts.config->value.sample_rate;
    }
    p.metronome_offset = metronome_offset_samples(s.audio_settings.metronome_offset_ms, rate);
    p.ltc_mask = s.audio_settings.ltc_channel_mask;
    p.ltc_b_mask = s.audio_settings.ltc_b_channel_mask;
    p.metronome_mask = s.audio_settings.metro_channel_mask;
}

void ltc_status_log_loop(std::shared_ptr<const OutputState> state, std::stop_token stop) {
    LtcStatus last_a = LtcStatus::Off, last_b = LtcStatus::Off;
    bool first = true;
    while (core::sleep_for(stop, kLoopInterval)) {
        // Only changes are logged: four lines a second would bury everything else in the log.
        const auto a = state->ltc_a.status.load();
        const auto b = state->ltc_b.status.load();
        auto line = [](const char* which, LtcStatus s, const LtcReport& r) {
            if (s == LtcStatus::Sending) {
                const auto f = unpack_fields(r.packed.load());
                log::info(kLogTarget, "LTC {}: sending {:02}:{:02}:{:02}:{:02}", which, f.hours, f.minutes, f.seconds,
                          f.frames);
            } else {
                log::info(kLogTarget, "LTC {}: {}", which, status_text(s));
            }
        };
        if (first || a != last_a) line("A", a, state->ltc_a);
        if (first || b != last_b) line("B", b, state->ltc_b);
        first = false;
        last_a = a;
        last_b = b;
    }
}

void audio_device_watchdog_loop(AudioParts parts, std::stop_token stop) {
    while (core::sleep_for(stop, kLoopInterval)) {
        if (!parts.reopen->load()) {
            std::unique_lock lock(parts.config->mutex, std::try_to_lock);
            if (lock.owns_lock() && parts.config->value.stream && !parts.config->value.stream->healthy())
                parts.device_lost->store(true);
        }
        if (parts.device_lost->exchange(false)) {
            log::warn(kLogTarget, "Audio output device lost; reopening it");
            parts.reopen->store(true);
            open_output(parts);
            log::info(kLogTarget, "Audio output reopened");
        }
    }
}

namespace {
struct DeviceCache {
    std::mutex mutex;
    AudioHost* host = nullptr;
    std::chrono::steady_clock::time_point at;
    std::vector<OutputDevice> devices;
};
DeviceCache& device_cache() {
    static DeviceCache cache;
    return cache;
}
std::vector<OutputDevice> cached_devices(AudioHost& host) {
    auto& c = device_cache();
    std::lock_guard lock(c.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (c.host != &host || now - c.at >= kDeviceCacheTime || c.at == std::chrono::steady_clock::time_point{}) {
        c.devices = host.output_devices();
        c.host = &host;
        c.at = now;
    }
    return c.devices;
}
}  // namespace

std::vector<std::string> list_audio_hosts(AudioHost& host) {
    std::vector<std::string> names;
    for (const auto& d : cached_devices(host)) names.push_back(d.display_name());
    return names;
}

std::optional<DeviceRecord> find_output_device(AudioHost& host, const std::string& display_name) {
    for (const auto& d : cached_devices(host)) {
        if (d.display_name() != display_name) continue;
        DeviceRecord r;
        r.channels = d.channels;
        const auto [lo, hi] = std::minmax_element(d.sample_rates.begin(), d.sample_rates.end());
        for (std::uint32_t rate : {44100u, 48000u, 96000u, 128000u, 192000u})
            if (lo != d.sample_rates.end() && rate >= *lo && rate <= *hi) r.sample_rates.push_back(rate);
        for (std::uint32_t size = 128; size <= 2048; size *= 2) r.buffer_sizes.push_back(size);
        return r;
    }
    return std::nullopt;
}

}  // namespace nv::audio
