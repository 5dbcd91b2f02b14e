#include "audio/audio_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core/log.h"
#include "core/worker.h"
#include "testsupport/eventually.h"

namespace nv::audio {
namespace {

using namespace std::chrono_literals;
using nv::test::eventually;

struct FakeStream final : OutputStream {
    std::shared_ptr<std::atomic<bool>> ok = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<int>> closes;
    RenderFn render;  // what the host's callback thread calls
    ~FakeStream() override { ++*closes; }
    bool healthy() const override { return ok->load(); }
};

// A device layer with a fixed device list; records each open and renders one buffer on it.
struct FakeHost final : AudioHost {
    std::vector<OutputDevice> devices;
    std::optional<std::string> open_error;
    int opens = 0;
    std::string opened_on;
    std::vector<float> rendered;
    std::shared_ptr<std::atomic<bool>> last_ok;
    std::shared_ptr<std::atomic<int>> closes = std::make_shared<std::atomic<int>>(0);

    std::vector<OutputDevice> output_devices() override { return devices; }
    std::optional<OutputDevice> default_output() override {
        for (auto& d : devices)
            if (d.is_default) return d;
        return std::nullopt;
    }
    std::expected<OpenedStream, std::string> open(
        const OutputDevice& d, std::uint32_t, std::uint32_t frames,
        std::function<RenderFn(std::uint32_t, std::uint32_t)> prepare) override {
        ++opens;
        if (open_error) return std::unexpected(*open_error);
        opened_on = d.display_name();
        auto render = prepare(frames, 0);
        rendered.assign(frames * d.channels, 0.0f);
        render(rendered.data(), frames, d.channels);
        auto s = std::make_unique<FakeStream>();
        s->render = std::move(render);
        s->closes = closes;
        last_ok = s->ok;
        return OpenedStream{std::move(s), frames};
    }
};

OutputDevice device(std::string name, bool is_default) {
    OutputDevice d;
    d.name = std::move(name);
    d.host = "Jack";
    d.channels = 2;
    d.sample_rates = {44100, 48000};
    d.is_default = is_default;
    return d;
}

struct Fixture {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<AudioClockCell> clock = std::make_shared<AudioClockCell>();
    settings::Settings settings;
    AudioManager manager = make_audio_manager(settings, clock, nullptr, host);
};

TEST(AudioManager, OpenOutputPicksTheNamedOrDefaultDeviceAndLogsFailures) {
    log::ScopedCapture logs;
    {
        Fixture f;
        open_output(f.manager.parts);
        EXPECT_TRUE(logs.contains(log::Level::Error, "No default audio output device available."));
        EXPECT_EQ(f.host->opens, 0);
    }
    {
        Fixture f;
        f.host->devices = {device("system", true), device("usb", false)};
        f.manager.parts.config->value.device_name = "usb (Jack)";
        f.manager.parts.reopen->store(true);
        open_output(f.manager.parts);
        EXPECT_EQ(f.host->opened_on, "usb (Jack)");
        EXPECT_TRUE(f.manager.parts.config->value.stream);
        EXPECT_FALSE(f.manager.parts.reopen->load());
        // A name that no longer exists falls back to the default device.
        f.manager.parts.config->value.device_name = "gone (Jack)";
        open_output(f.manager.parts);
        EXPECT_EQ(f.host->opened_on, "system (Jack)");
        EXPECT_TRUE(logs.contains(log::Level::Warn, "Audio output device 'gone (Jack)' not found"));
        // An empty name is no device chosen: the default, without the warning.
        f.manager.parts.config->value.device_name = "";
        open_output(f.manager.parts);
        EXPECT_EQ(f.host->opened_on, "system (Jack)");
        EXPECT_FALSE(logs.contains(log::Level::Warn, "Audio output device '' not found"));
    }
    {
        Fixture f;
        f.host->devices = {device("system", true)};
        f.host->open_error = "device busy";
        open_output(f.manager.parts);
        EXPECT_TRUE(logs.contains(log::Level::Error, "Failed to build audio output stream: device busy"));
        EXPECT_FALSE(f.manager.parts.config->value.stream);
    }
    {
        Fixture f;
        f.host->devices = {device("system", true)};
        f.manager.parts.config->value.output_enabled = false;
        open_output(f.manager.parts);
        EXPECT_EQ(f.host->opens, 0);
        EXPECT_TRUE(logs.contains(log::Level::Info, "Audio output disabled; not opening an output stream"));
    }
}

// A line logged on the thread that runs the stream's callback goes the log's real-time road (a
// record set aside before, handed over without a lock or an allocation); other threads keep the
// ordinary road.
TEST(AudioManager, TheAudioCallbackThreadLogsOnTheRealTimeRoad) {
    struct Roads final : log::Sink {
        std::atomic<int> ordinary{0}, real_time{0};
        void write(log::Event) override { ++ordinary; }
        void write_real_time(log::Record&) override { ++real_time; }
    };
    auto roads = std::make_shared<Roads>();
    Fixture f;
    f.host->devices = {device("system", true)};
    open_output(f.manager.parts);
    auto* stream = dynamic_cast<FakeStream*>(f.manager.parts.config->value.stream.get());
    ASSERT_TRUE(stream && stream->render);
    auto previous = log::set_sink(roads);
    const auto on_a_thread = [&](bool renders) {
        std::thread([&] {
            std::vector<float> out(64 * 2);
            if (renders) stream->render(out.data(), 64, 2);
            log::warn(log::kApp, "a line from the {} thread", renders ? "callback" : "other");
        }).join();
    };
    on_a_thread(false);
    EXPECT_EQ(roads->ordinary.load(), 1);
    EXPECT_EQ(roads->real_time.load(), 0);
    on_a_thread(true);
    EXPECT_EQ(roads->ordinary.load(), 1);
    EXPECT_EQ(roads->real_time.load(), 1);
    log::set_sink(previous);
}

TEST(AudioManager, ApplySetsLiveParametersAndReopens) {
    log::ScopedCapture logs;
    Fixture f;
    f.host->devices = {device("system", true)};
    auto s = f.settings;
    s.audio_settings.sample_rate = 48000;
    s.audio_settings.metronome_offset_ms = 10.0f;
    s.audio_settings.timecode_gain = 3.0f;
    s.audio_settings.metronome_gain = -1.0f;
    s.audio_settings.ltc_b_channel_mask = 0b10;
    s.metronome_enabled = true;
    apply_audio_settings(f.manager.parts, s);
    const auto& p = f.manager.parts.output->params;
    EXPECT_EQ(p.metronome_offset.load(), 480);
    EXPECT_EQ(p.ltc_gain.load(), 1.0f);
    EXPECT_EQ(p.metronome_gain.load(), 0.0f);
    EXPECT_EQ(p.ltc_b_mask.load(), 0b10u);
    EXPECT_TRUE(p.metronome_on.load());
    EXPECT_EQ(f.host->opens, 1);
    EXPECT_TRUE(logs.contains(log::Level::Info, "Audio manager reloaded successfully"));
    apply_audio_settings(f.manager.parts, s);
    EXPECT_EQ(f.host->opens, 2);  // every Apply reopens
}

TEST(AudioManager, MetronomeOffsetInSamples) {
    struct Case {
        float ms;
        std::uint32_t rate;
        std::int32_t samples;
    };
    const Case cases[] = {
        {10.0f, 48000, 480},
        {-10.0f, 48000, -480},
        {0.5f / 48.0f, 48000, 1},  // 0.5 samples rounds away from zero
        {std::numeric_limits<float>::quiet_NaN(), 48000, 0},
        {1e12f, 192000, std::numeric_limits<std::int32_t>::max()},
        {-1e12f, 192000, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(metronome_offset_samples(c.ms, c.rate), c.samples) << c.ms;
}

TEST(AudioManager, WatchdogReopensALostDeviceAndEndsWhenStopped) {
    log::ScopedCapture logs;
    Fixture f;
    f.host->devices = {device("system", true)};
    open_output(f.manager.parts);
    ASSERT_EQ(f.host->opens, 1);
    core::Worker watchdog("audio-device-watchdog",
                          [parts = f.manager.parts](std::stop_token stop) { audio_device_watchdog_loop(parts, stop); });
    f.host->last_ok->store(false);  // the host stopped the stream
    EXPECT_TRUE(eventually([&] { return logs.contains(log::Level::Info, "Audio output reopened"); }));
    EXPECT_EQ(f.host->opens, 2);
    EXPECT_TRUE(logs.contains(log::Level::Warn, "Audio output device lost; reopening it"));

    const auto released = std::chrono::steady_clock::now();
    watchdog = {};
    EXPECT_LT(std::chrono::steady_clock::now() - released, 100ms);  // the stop cuts the 250 ms pause short
}

TEST(AudioManager, RenderedBufferRoutesTheSourcesWithGains) {
    Fixture f;
    f.host->devices = {device("system", true)};
    auto& p = f.manager.parts.output->params;
    p.ltc_on = true;
    p.ltc_mask = 0b01;
    p.ltc_b_mask = 0b10;
    p.metronome_on = true;
    p.metronome_mask = 0b10;
    f.clock->store(msg::AudioClock{.live_beat = 1});  // a beat: metronome plays click A at once
    open_output(f.manager.parts);
    const auto& out = f.host->rendered;
    ASSERT_FALSE(out.empty());
    // No LTC source yet: channel 0 is silent; channel 1 carries the click.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        EXPECT_EQ(out[i], 0.0f);
    }
    EXPECT_NE(out[2 * 40 + 1], 0.0f);
}

TEST(AudioManager, DeviceListsUseDisplayNamesAndStandardRates) {
    FakeHost host;
    host.devices = {device("system", true)};
    host.devices[0].sample_rates = {32000, 48000, 96000};
    EXPECT_EQ(list_audio_hosts(host), std::vector<std::string>{"system (Jack)"});
    const auto rec = find_output_device(host, "system (Jack)");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->sample_rates, (std::vector<std::uint32_t>{44100, 48000, 96000}));
    EXPECT_EQ(rec->buffer_sizes, (std::vector<std::uint32_t>{128, 256, 512, 1024, 2048}));
    EXPECT_EQ(rec->channels, 2u);
    EXPECT_FALSE(find_output_device(host, "system"));
}

TEST(AudioRuntime, StartWithoutADeviceCarriesOnAndStopsItsThreadsWhenDestroyed) {
    log::ScopedCapture logs;
    std::optional<AudioRuntime> runtime =
        AudioRuntime::start({settings::Settings{}, std::make_shared<AudioClockCell>(), std::make_shared<FakeHost>()});
    EXPECT_TRUE(logs.contains(log::Level::Error, "No default audio output device available."));
    ASSERT_TRUE(runtime->ltc_log_running());
    ASSERT_TRUE(runtime->watchdog_running());
    // Moving keeps the manager where apply code points at it.
    const AudioParts* parts = &runtime->manager().parts;
    AudioRuntime moved = std::move(*runtime);
    EXPECT_EQ(&moved.manager().parts, parts);
    runtime.reset();
    EXPECT_TRUE(moved.watchdog_running());
    const auto t0 = std::chrono::steady_clock::now();
    { auto gone = std::move(moved); }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
}

TEST(AudioRuntime, DestroyingItClosesTheStream) {
    Fixture f;
    f.host->devices = {device("system", true)};
    std::weak_ptr<OutputState> output;
    {
        auto runtime = AudioRuntime::start({f.settings, f.clock, f.host});
        ASSERT_EQ(f.host->opens, 1);
        ASSERT_TRUE(runtime.manager().parts.config->value.stream);
        output = runtime.manager().parts.output;
        EXPECT_EQ(f.host->closes->load(), 0);
    }
    EXPECT_EQ(f.host->closes->load(), 1);
    // Both threads held the output state: they are gone with it.
    EXPECT_TRUE(output.expired());
}

TEST(LtcStatusLog, LogsChangesAndEndsWhenStopped) {
    log::ScopedCapture logs;
    auto state = std::make_shared<OutputState>();
    state->ltc_a.status = LtcStatus::Sending;
    state->ltc_a.packed = pack_fields({1, 2, 3, 4});
    state->ltc_b.status = LtcStatus::Silent;
    core::Worker t("ltc-log", [state](std::stop_token stop) { ltc_status_log_loop(state, stop); });
    EXPECT_TRUE(eventually([&] { return logs.contains(log::Level::Info, "LTC B: stopped (silent)"); }));
    EXPECT_TRUE(logs.contains(log::Level::Info, "LTC A: sending 01:02:03:04"));
    const auto t0 = std::chrono::steady_clock::now();
    t = {};
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
}

}  // namespace
}  // namespace nv::audio
