// End to end on a private `jackd -d dummy` server: the audio output opened through RtAudio on JACK,
// recorded with jack_rec and read back with libltc's decoder.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/jack/jack_server.h"
#include "audio/ltc_decode.h"
#include "core/worker.h"
#include "settings/timecode_text.h"
#include "testsupport/eventually.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace nv::audio {
namespace {

using namespace std::chrono_literals;

struct Rig {
    std::shared_ptr<AudioClockCell> clock = std::make_shared<AudioClockCell>();
    std::shared_ptr<ClockLineCell> live = std::make_shared<ClockLineCell>();
    msg::AudioClock deck;  // the record its one writer stores next
    AudioManager manager;
    std::vector<std::string> ports;  // our output ports, channel order
    double fps = 30.0;
};

std::string jack_device(AudioHost& host) {
    for (const auto& d : host.output_devices())
        if (d.host == "Jack" && d.channels >= 2) return d.display_name();
    return {};
}

// Opens the output of a new rig and finds the JACK ports it created.
std::unique_ptr<Rig> open_rig(const std::shared_ptr<AudioHost>& host, settings::FrameRate rate,
                              const std::string& device) {
    auto rig = std::make_unique<Rig>();
    settings::Settings s;
    s.fps = rate;
    s.audio_settings.sample_rate = test::JackServer::kRate;
    s.audio_settings.buffer_size = test::JackServer::kPeriod;
    s.audio_settings.device_name = device;
    rig->fps = settings::frames_per_second(rate);
    rig->manager = make_audio_manager(s, rig->clock, rig->live, host);
    rig->manager.parts.config->value.device_name = device;
    const auto before = test::JackServer::ports();
    open_output(rig->manager.parts);
    for (const auto& p : test::JackServer::ports())
        if (std::find(before.begin(), before.end(), p) == before.end() && p.find("outport") != std::string::npos)
            rig->ports.push_back(p);
    std::sort(rig->ports.begin(), rig->ports.end());
    return rig;
}

struct Recording {
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::vector<float> channel(int c) const {
        std::vector<float> out;
        for (std::size_t i = static_cast<std::size_t>(c); i < samples.size(); i += static_cast<std::size_t>(channels))
            out.push_back(samples[i]);
        return out;
    }
};

Recording record(const std::filesystem::path& file, int seconds, const std::vector<std::string>& ports) {
    // A large ring buffer: on a busy machine the recorder's disk thread falls behind and drops audio.
    std::vector<std::string> args{"jack_rec", "-f", file.string(), "-d",    std::to_string(seconds),
                                  "-b",       "32", "-B",          "960000"};
    args.insert(args.end(), ports.begin(), ports.end());
    const auto output = file.string() + ".txt";
    test::Process rec(args, output, true);
    EXPECT_TRUE(rec.wait(std::chrono::seconds(seconds + 20)));
    Recording r;
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
        ADD_FAILURE() << "jack_rec: " << test::run_output("cat '" + output + "'");
        return r;
    }
    r.channels = info.channels;
    r.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, r.samples.data(), info.frames);
    sf_close(f);
    return r;
}

// While alive, every 5 ms like a stream of deck updates: runs the live clock of every rig from
// `a_start` on the steady clock (as deck processing re-anchors it, with a hold a little ahead), and
// moves the Timecode B deck time along with the server's clock.
class Driver {
public:
    Driver(std::vector<Rig*> rigs, double a_start, double b_start) {
        worker_ = core::Worker("deck-driver", [=, this](std::stop_token stop) {
            test::JackFrameClock clock;
            if (!clock.ok()) return;
            // The first reading can predate this client's first cycle: start from a real cycle.
            const auto stale = clock.frames();
            while (clock.frames() == stale)
                if (!core::sleep_for(stop, 1ms)) return;
            const auto f0 = clock.frames();
            const std::int64_t t0 = msg::steady_ns(std::chrono::steady_clock::now());
            do {
                const double e = static_cast<double>(clock.frames() - f0) / test::JackServer::kRate;
                const std::int64_t now = msg::steady_ns(std::chrono::steady_clock::now());
                for (auto* r : rigs) {
                    r->live->store(msg::ClockLine{.anchor_ns = now,
                                                  .anchor_position = a_start + static_cast<double>(now - t0) * 1e-9,
                                                  .slew_end_ns = now,
                                                  .rate = 1.0,
                                                  .hold_ns = now + 100'000'000,
                                                  .frame_rate = r->fps,
                                                  .epoch = 1,
                                                  .live_deck = 1,
                                                  .running = true,
                                                  .on_air = true});
                    r->deck.timecode_b_valid = true;
                    r->deck.timecode_b_time = b_start + e;
                    r->clock->store(r->deck);
                }
                drift_ = static_cast<double>(now - t0) * 1e-9 - e;
            } while (core::sleep_for(stop, 5ms));
        });
    }

    // How far the server's frame clock has fallen behind the steady clock since the start, in
    // seconds: a loaded machine delays the dummy server, and LTC B follows the server.
    double drift() const { return drift_.load(); }

private:
    std::atomic<double> drift_{0.0};
    core::Worker worker_;
};

std::uint64_t frame_count(const test::DecodedFrame& f, double fps) {
    return settings::fields_to_frames({f.hours, f.minutes, f.seconds, f.frames}, fps);
}

// Half a minute unless NV_LTC_SECONDS asks for another length: channel A starts 20 s before the
// hour (01:00:00 comes 20-24 s in, later at 29.97), so every recording crosses it.
int recording_seconds() {
    const char* v = std::getenv("NV_LTC_SECONDS");
    const int s = v ? std::atoi(v) : 0;
    return s > 0 ? s : 30;
}

TEST(AudioJack, LtcAAndBReadBackAtEveryFrameRateAcrossTheHour) {
    // Labels are read from the recording: it must not lose cycles. An asynchronous server on a busy
    // machine hands the recorder a late client's buffers as they stand: cycles go missing or repeat.
    test::JackServer server(true);
    if (!server.up()) NV_SKIP_WITHOUT_PEER() << server.why();
    auto host = rtaudio_host();
    const auto device = jack_device(*host);
    ASSERT_FALSE(device.empty());

    std::vector<std::unique_ptr<Rig>> rigs;
    for (auto rate : {settings::FrameRate::FrameRate24, settings::FrameRate::FrameRate25,
                      settings::FrameRate::FrameRate29, settings::FrameRate::FrameRate30}) {
        auto rig = open_rig(host, rate, device);
        ASSERT_EQ(rig->ports.size(), 2u) << "rate " << rig->fps;
        auto& p = rig->manager.parts.output->params;
        p.ltc_on = true;
        p.ltc_mask = 0b01;
        p.ltc_b_mask = 0b10;
        p.metronome_on = false;
        p.ltc_gain = rate == settings::FrameRate::FrameRate25 ? 0.5f : 1.0f;
        rigs.push_back(std::move(rig));
    }
    std::vector<std::string> ports;
    for (auto& r : rigs) ports.insert(ports.end(), r->ports.begin(), r->ports.end());

    std::vector<Rig*> raw;
    for (auto& r : rigs) raw.push_back(r.get());
    test::TempDir dir;
    Recording rec;
    double drift_before = 0.0, drift_after = 0.0;
    {
        Driver driver(raw, 3600.0 - 20.0, 7200.0);
        // Recording starts once every generator has locked on to its moving source, and a second
        // later: the server's frame clock, which drives the sources, settles over its first cycles.
        ASSERT_TRUE(nv::test::eventually([&] {
            return std::all_of(raw.begin(), raw.end(), [](const Rig* r) {
                const auto& out = *r->manager.parts.output;
                return out.ltc_a.status.load() == LtcStatus::Sending && out.ltc_b.status.load() == LtcStatus::Sending;
            });
        }));
        std::this_thread::sleep_for(1s);
        drift_before = driver.drift();
        rec = record(dir / "ltc.wav", recording_seconds(), ports);
        drift_after = driver.drift();
    }
    ASSERT_EQ(rec.channels, 8);

    float peak_full = 0.0f, peak_half = 0.0f;
    for (std::size_t k = 0; k < rigs.size(); ++k) {
        const double fps = rigs[k]->fps;
        std::vector<test::DecodedFrame> decoded[2];
        for (int c = 0; c < 2; ++c) {
            const auto samples = rec.channel(static_cast<int>(2 * k) + c);
            test::LtcReader reader(test::JackServer::kRate, fps);
            reader.feed(samples);
            decoded[c] = reader.out;
            // The recording starts mid-frame, and the first frame the decoder completes can hold
            // bits it read before it had found the bit clock: it says nothing of what was sent.
            if (!decoded[c].empty()) decoded[c].erase(decoded[c].begin());
            float peak = 0.0f;
            for (float v : samples) peak = std::max(peak, std::fabs(v));
            (fps == 25.0 ? peak_half : peak_full) = peak;
        }
        for (int c = 0; c < 2; ++c) {
            const auto& frames = decoded[c];
            ASSERT_GT(frames.size(), static_cast<std::size_t>((recording_seconds() - 1) * fps))
                << fps << " channel " << c;
            for (std::size_t i = 1; i < frames.size(); ++i) {
                ASSERT_EQ(frame_count(frames[i], fps), frame_count(frames[i - 1], fps) + 1)
                    << fps << " channel " << c << " frame " << i;
                ASSERT_EQ(frames[i].drop_frame, settings::is_drop_frame_rate(fps));
            }
        }
        // Channel 0 carries the live clock across 01:00:00, channel 1 the Timecode B deck (02:00:xx).
        EXPECT_EQ(decoded[0].front().hours, 0u);
        EXPECT_EQ(decoded[0].back().hours, 1u);
        EXPECT_EQ(decoded[1].front().hours, 2u);
        const double real_fps = settings::is_drop_frame_rate(fps) ? 30000.0 / 1001.0 : fps;
        // The frames of both channels that start nearest to one sample in the middle of the
        // recording, where the mean of the drift measured before and after it applies best.
        const auto& fa = decoded[0][decoded[0].size() / 2];
        const auto fb = std::min_element(decoded[1].begin(), decoded[1].end(), [&](const auto& x, const auto& y) {
            return std::llabs(x.start_sample - fa.start_sample) < std::llabs(y.start_sample - fa.start_sample);
        });
        const auto a = static_cast<double>(frame_count(fa, fps));
        const auto b = static_cast<double>(frame_count(*fb, fps));
        // Channel 0 follows the steady clock, channel 1 the server's: take out how far the server fell behind.
        const double drift_frames = 0.5 * (drift_before + drift_after) * real_fps;
        const double drift_spread = 0.5 * std::fabs(drift_after - drift_before) * real_fps;
        EXPECT_NEAR(b - a, std::round(3620.0 * real_fps) - drift_frames, 3.0 + drift_spread)
            << fps << " drift " << drift_before << " .. " << drift_after << " s";
    }
    // The 25 fps rig runs at half gain.
    EXPECT_NEAR(peak_half / peak_full, 0.5, 0.05);
}

// Click onsets in a recorded channel, each with the sign changes of its first 10 ms: click A sounds
// at 1760 Hz (about 35 of them), click B at 880 Hz (about 18). The pitch tells them apart where the
// length would not: a cycle the busy server drops from the recording shortens a click by a buffer.
// A click that began before the recording or runs past its end is left out.
std::vector<std::pair<std::size_t, std::size_t>> clicks(const std::vector<float>& s) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::fabs(s[i]) < 1e-3f) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t last = i, quiet = 0;
        while (i < s.size() && quiet < 200) {
            if (std::fabs(s[i]) >= 1e-3f) {
                last = i;
                quiet = 0;
            } else {
                ++quiet;
            }
            ++i;
        }
        std::size_t changes = 0;
        for (std::size_t k = start + 1; k < std::min(start + 480, last); ++k)
            changes += (s[k] < 0.0f) != (s[k - 1] < 0.0f) ? 1 : 0;
        if (start >= 200 && quiet >= 200) out.emplace_back(start, changes);
    }
    return out;
}

TEST(AudioJack, MetronomeClicksLandOnTheBeatAndFollowTheOffset) {
    // Click positions are measured in the recording: it must not lose cycles.
    test::JackServer server(true);
    if (!server.up()) NV_SKIP_WITHOUT_PEER() << server.why();
    auto host = rtaudio_host();
    const auto device = jack_device(*host);
    ASSERT_FALSE(device.empty());

    auto plain = open_rig(host, settings::FrameRate::FrameRate25, device);
    auto late = open_rig(host, settings::FrameRate::FrameRate25, device);
    ASSERT_EQ(plain->ports.size(), 2u);
    ASSERT_EQ(late->ports.size(), 2u);
    for (auto* r : {plain.get(), late.get()}) {
        auto& p = r->manager.parts.output->params;
        p.ltc_on = false;
        p.metronome_on = true;
        p.metronome_mask = 0b01;
    }
    late->manager.parts.output->params.metronome_offset = metronome_offset_samples(10.0f, test::JackServer::kRate);

    test::TempDir dir;
    // Beats every 24,000 frames of the server's clock, set within half a millisecond.
    core::Worker beats("beats", [&](std::stop_token stop) {
        test::JackFrameClock clock;
        if (!clock.ok()) return;
        // The first reading can predate this client's first cycle: start from a real cycle.
        const auto stale = clock.frames();
        while (clock.frames() == stale)
            if (!core::sleep_for(stop, 1ms)) return;
        std::uint64_t next = clock.frames() + 9600;
        for (std::uint64_t n = 0; !stop.stop_requested(); ++n) {
            while (clock.frames() < next)
                if (!core::sleep_for(stop, 500us)) return;
            const std::uint64_t beat = n % 4 + 1;
            for (auto* r : {plain.get(), late.get()}) {
                r->deck.live_bpm = 120.0;
                r->deck.live_beat = beat;
                r->clock->store(r->deck);
            }
            next += 24000;
        }
    });
    const auto rec = record(dir / "metronome.wav", 5, {plain->ports[0], late->ports[0]});
    beats = {};
    ASSERT_EQ(rec.channels, 2);

    const auto a = clicks(rec.channel(0));
    const auto b = clicks(rec.channel(1));
    ASSERT_GE(a.size(), 8u);
    ASSERT_GE(b.size(), 8u);
    const double beat_samples = 0.5 * test::JackServer::kRate;
    const double slack = 2.0 * test::JackServer::kPeriod + 48;  // a buffer either side, plus scheduling
    for (std::size_t i = 1; i < a.size(); ++i)
        EXPECT_NEAR(static_cast<double>(a[i].first - a[i - 1].first), beat_samples, slack) << i;
    // The offset moves every click 480 samples later, within one buffer either way: the two rigs
    // run as separate JACK clients, and a beat set while the server runs a cycle reaches the one
    // that comes later in that cycle a buffer before the other, so the late rig's click can even
    // come first. Pair each click with the nearest of the other rig's. A dropped cycle on the busy
    // test machine can cost one of them a single click: allow one unpaired.
    const double length = static_cast<double>(rec.samples.size() / 2);
    std::size_t unpaired = 0;
    for (const auto& click : a) {
        const auto at = static_cast<double>(click.first);
        double shift = length;
        for (const auto& other : b)
            if (std::fabs(static_cast<double>(other.first) - at) < std::fabs(shift))
                shift = static_cast<double>(other.first) - at;
        if (std::fabs(shift) <= beat_samples / 2)
            EXPECT_NEAR(shift, 480.0, test::JackServer::kPeriod + 1.0);
        else if (at + beat_samples < length)  // else its twin fell after the end of the recording
            ++unpaired;
    }
    EXPECT_LE(unpaired, 1u) << ::testing::PrintToString(a) << "\n" << ::testing::PrintToString(b);
    // Click A (the higher) on the first beat of the bar: one in four, four beats apart.
    std::vector<std::size_t> first_beats;
    for (const auto& c : a)
        if (c.second > 26) first_beats.push_back(c.first);
    EXPECT_NEAR(static_cast<double>(first_beats.size()), static_cast<double>(a.size()) / 4.0, 1.0);
    for (std::size_t i = 1; i < first_beats.size(); ++i)
        EXPECT_NEAR(static_cast<double>(first_beats[i] - first_beats[i - 1]), 4 * beat_samples, slack) << i;
}

}  // namespace
}  // namespace nv::audio
