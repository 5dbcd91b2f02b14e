// Every timecode output of the running program measured from outside at once, in one network
// namespace with one `jackd -d dummy`: Art-Net, TCNet Time and the leader packet by tshark, MTC by
// jack_midi_dump, LTC by libltc from a jack_rec recording. A YRP sender drives the live deck along a
// known line, so each output's frame is compared with the true playhead and with the others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <random>

#include "app/program_harness.h"
#include "app/timecode/timecode_rig.h"
#include "settings/settings.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace nv::test::timecode {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kYrpPort = 3650;
constexpr std::uint16_t kOscPort = 8000;
constexpr std::uint16_t kProbePort = 6999;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kSettle = kSecond;  // after a start, seek, stop or resume: not steady play yet

// The whole program runs in this namespace, with the servers below.
class Namespace : public testing::Environment {
public:
    void SetUp() override { error = enter_fresh_netns(); }
    static inline std::string error;
};
[[maybe_unused]] const auto* const kNamespace = testing::AddGlobalTestEnvironment(new Namespace);

// ---- The playhead the sender follows ----

struct Segment {
    std::int64_t start_ns;
    double position;
    double rate;   // seconds of playhead per second; 0 while stopped
    double pitch;  // what the sender reports
};

struct Stop {
    std::int64_t t_ns, resume_ns;
    double position;
    bool pitch_zero;  // the sender said so (a record with pitch 0 at the stop), else it only repeats the position
};

struct Step {
    // Hold: the deck stops and the sender repeats its position; Pause: it stops and its record at
    // that instant says pitch 0.
    enum Kind { Play, Jump, Hold, Pause } kind;
    double seconds = 0.0;  // Play, Hold, Pause
    double pitch = 1.0;    // Play
    double jump = 0.0;     // Jump: seconds added to the position
};

struct Script {
    double fps;
    std::vector<Segment> segments;
    std::vector<std::pair<std::int64_t, std::int64_t>> steady;  // windows of steady play
    std::vector<std::int64_t> jumps;                            // planned seek instants
    std::vector<Stop> stops;
    std::int64_t measure_from = 0, end_ns = 0;

    const Segment& segment_at(std::int64_t t) const {
        auto it = std::upper_bound(segments.begin(), segments.end(), t,
                                   [](std::int64_t v, const Segment& s) { return v < s.start_ns; });
        return it == segments.begin() ? segments.front() : *std::prev(it);
    }
    double position_at(std::int64_t t) const {
        const auto& s = segment_at(t);
        return s.position + s.rate * static_cast<double>(t - s.start_ns) / 1e9;
    }
    std::int64_t frame_at(std::int64_t t) const { return static_cast<std::int64_t>(std::floor(position_at(t) * fps)); }
    bool steady_at(std::int64_t t) const {
        return std::any_of(steady.begin(), steady.end(), [t](const auto& w) { return t >= w.first && t < w.second; });
    }
};

// A preroll (deck choice, warm-up) then the steps. Stops and seeks land mid-frame, so a frame
// boundary is never within half a frame of the position they leave.
Script make_script(double fps, std::int64_t t0, double start, double preroll_pitch, const std::vector<Step>& steps,
                   double preroll_seconds) {
    Script s;
    s.fps = fps;
    double pos = start + 0.5 / fps;
    std::int64_t t = t0;
    s.segments.push_back({t, pos, preroll_pitch, preroll_pitch});
    t += static_cast<std::int64_t>(preroll_seconds * 1e9);
    pos += preroll_pitch * preroll_seconds;
    s.measure_from = t;
    double pitch = preroll_pitch;
    std::int64_t steady_from = t;  // the preroll already settled the start
    auto mid_frame = [&](double p) { return (std::floor(p * fps) + 0.5) / fps; };
    for (const auto& step : steps) {
        switch (step.kind) {
            case Step::Play: {
                if (step.pitch != pitch) steady_from = t + kSettle;
                pitch = step.pitch;
                s.segments.push_back({t, pos, pitch, pitch});
                const auto end = t + static_cast<std::int64_t>(step.seconds * 1e9);
                if (end > steady_from) s.steady.emplace_back(steady_from, end);
                pos += pitch * step.seconds;
                t = end;
                break;
            }
            case Step::Jump: {
                // Move to the next mid-frame point first, then jump.
                const double to = mid_frame(pos) + (mid_frame(pos) < pos ? 1.0 / fps : 0.0);
                t += static_cast<std::int64_t>((to - pos) / pitch * 1e9);
                pos = mid_frame(to + step.jump);
                s.segments.push_back({t, pos, pitch, pitch});
                s.jumps.push_back(t);
                steady_from = t + kSettle;
                break;
            }
            case Step::Hold:
            case Step::Pause: {
                const double to = mid_frame(pos) + (mid_frame(pos) < pos ? 1.0 / fps : 0.0);
                t += static_cast<std::int64_t>((to - pos) / pitch * 1e9);
                pos = to;
                const bool pitch_zero = step.kind == Step::Pause;
                s.segments.push_back({t, pos, 0.0, pitch_zero ? 0.0 : pitch});
                const auto resume = t + static_cast<std::int64_t>(step.seconds * 1e9);
                s.stops.push_back({t, resume, pos, pitch_zero});
                t = resume;
                steady_from = t + kSettle;
                break;
            }
        }
    }
    s.segments.push_back({t, pos, 0.0, pitch});
    s.end_ns = t;
    return s;
}

// ---- The YRP sender (a stand-in written from the datagram layout, sharing no code with the reader) ----

class Sender {
public:
    Sender() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Sender() { ::close(fd_); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void send(std::uint16_t port, const std::string& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void osc(const std::string& address, float value) { send(kOscPort, osc_float_message(address, value)); }
    // A kind 1 time datagram for deck 1 (MessagePack map as a sender writes it).
    void time(double position, double pitch) {
        std::string b = "\x01";
        b.push_back(static_cast<char>(0x8C));
        auto key = [&](std::string_view k) {
            b.push_back(static_cast<char>(0xA0 | k.size()));
            b.append(k);
        };
        auto f64 = [&](std::string_view k, double v) {
            key(k);
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            b.push_back(static_cast<char>(0xCB));
            for (int i = 7; i >= 0; --i) b.push_back(static_cast<char>(bits >> (8 * i)));
        };
        auto uint = [&](std::string_view k, std::uint8_t v) {
            key(k);
            if (v >= 0x80) b.push_back(static_cast<char>(0xCC));
            b.push_back(static_cast<char>(v));
        };
        const double beats = position * 2.0;  // 120 BPM
        f64("Position", position);
        f64("Position2", beats);
        f64("Pitch", pitch);
        f64("NormalizedPosition", position / 3600.0);
        f64("BPM", 120.0);
        f64("Length", 3600.0);
        f64("EQLow", 0.5);
        f64("EQMid", 0.5);
        f64("EQHigh", 0.5);
        uint("Deck", 1);
        uint("Beat", static_cast<std::uint8_t>(static_cast<std::int64_t>(beats) % 4 + 1));
        uint("Ord", ord_++);
        send(kYrpPort, b);
    }

private:
    int fd_ = -1;
    std::uint8_t ord_ = 0;
};

// ---- The shared servers: one jackd, one capture, one MIDI dump for the whole program ----

struct Rig {
    TempDir dir;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<SyncClient> sync;
    std::unique_ptr<Process> capture;
    std::unique_ptr<Process> dump;
    std::string why_not;  // set when the servers cannot run here

    fs::path capture_file() const { return dir / "capture.txt"; }
    fs::path dump_file() const { return dir / "dump.txt"; }

    Rig() {
        if (!Namespace::error.empty()) {
            why_not = "network namespace: " + Namespace::error;
            return;
        }
        for (const char* p : {"tshark", "jack_rec", "jack_midi_dump", "stdbuf"})
            if (!have_program(p)) {
                why_not = std::string(p) + " is not installed (scripts/setup)";
                return;
            }
        jack = std::make_unique<JackServer>();
        if (!jack->up()) {
            why_not = jack->why();
            return;
        }
        sync = std::make_unique<SyncClient>();
        if (!sync->ok()) {
            why_not = "no JACK client on the test server";
            return;
        }
        capture = std::make_unique<Process>(
            std::vector<std::string>{"tshark", "-i", "lo", "-n", "-l", "-T", "fields", "-E", "separator=,", "-e",
                                     "frame.time_epoch", "-e", "udp.dstport", "-e", "ip.dst", "-e", "udp.payload", "-f",
                                     "udp and (port 6454 or port 60001 or port " + std::to_string(kProbePort) +
                                         " or (dst host 239.0.0.1 and port 3650))"},
            capture_file().string());
        // Capturing once a probe comes through.
        Sender probe;
        if (!eventually(
                [&] {
                    probe.send(kProbePort, "probe");
                    return read_file(capture_file()).find(std::to_string(kProbePort)) != std::string::npos;
                },
                20s)) {
            why_not = "tshark does not capture on lo here";
            return;
        }
        dump = std::make_unique<Process>(std::vector<std::string>{"stdbuf", "-oL", "jack_midi_dump", "-a", "nvdump"},
                                         dump_file().string());
        if (!eventually(
                [] { return run_output("timeout 5 jack_lsp 2>/dev/null").find("nvdump:input") != std::string::npos; },
                10s)) {
            why_not = "jack_midi_dump did not start";
            return;
        }
        run_output("jack_connect nvtcsync:marks nvdump:input 2>&1");
        sync->start_marks();
        if (!eventually([&] { return read_file(dump_file()).find("9f 7f") != std::string::npos; }, 10s))
            why_not = "the MIDI dump does not see our marks";
    }
    // Waits until the capture holds everything sent so far.
    bool flush_capture() {
        Sender probe;
        const std::string token = "flush" + std::to_string(steady_now_ns());
        std::string hex;
        for (unsigned char c : token) {
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02x", c);
            hex += buf;
        }
        return eventually(
            [&] {
                probe.send(kProbePort, token);
                return read_file(capture_file()).find(hex) != std::string::npos;
            },
            10s);
    }
    // Waits until the dump holds a mark made after now.
    bool flush_dump() {
        const auto marks = sync->marks().size();
        return eventually(
            [&] {
                const auto now = sync->marks();
                if (now.size() <= marks) return false;
                const auto dumped = map_midi_dump(read_midi_dump(dump_file()), now);
                return dumped.offsets.size() >= marks + 1;
            },
            10s);
    }
};

std::unique_ptr<Rig> rig;

// ---- Analysis ----

enum class Kind { PerFrame, Mtc, Sampled };

struct Output {
    std::string name;
    Kind kind;
    std::vector<Sample> samples;                                 // in time order
    std::vector<Sample> steps;                                   // what continuity is judged on (MTC: its sequences)
    std::vector<std::pair<std::int64_t, std::int64_t>> unknown;  // stretches its readings were left out of
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::max(0.0, std::ceil(p / 100.0 * static_cast<double>(v.size())) - 1))];
}

struct Figures {
    std::size_t samples = 0, missing = 0, missing_places = 0, repeated = 0, excepted = 0;
    double lag_p50 = NAN, lag_p95 = NAN, err_p95 = NAN, err_max = NAN;
    std::size_t relocates_in_play = 0;
    std::vector<std::string> faults;  // where each counted fault was, for the report
};

// "at 3.456 s (nearest disturbance 0.120 s)": where a fault was, against the script's start.
std::string where(std::int64_t t, const Script& s, const std::vector<std::int64_t>& disturbances) {
    std::int64_t nearest = INT64_MAX;
    for (const auto x : disturbances) nearest = std::min<std::int64_t>(nearest, std::llabs(x - t));
    char buf[96];
    if (nearest == INT64_MAX)
        std::snprintf(buf, sizeof buf, "at %.3f s (no disturbance)", static_cast<double>(t - s.measure_from) / 1e9);
    else
        std::snprintf(buf, sizeof buf, "at %.3f s (nearest disturbance %.3f s)",
                      static_cast<double>(t - s.measure_from) / 1e9, static_cast<double>(nearest) / 1e9);
    return buf;
}

Figures steady_figures(const Output& o, const Script& s, const std::vector<std::int64_t>& disturbances) {
    Figures f;
    auto disturbed = [&](std::int64_t a, std::int64_t b) {
        return std::any_of(disturbances.begin(), disturbances.end(),
                           [&](std::int64_t x) { return x >= a - 100'000'000 && x <= b + 100'000'000; });
    };
    const std::int64_t expect = o.kind == Kind::Mtc ? 2 : 1;
    for (std::size_t i = 1; i < o.steps.size(); ++i) {
        const auto& a = o.steps[i - 1];
        const auto& b = o.steps[i];
        if (!s.steady_at(a.t_ns) || !s.steady_at(b.t_ns) ||
            s.segment_at(a.t_ns).start_ns != s.segment_at(b.t_ns).start_ns)
            continue;
        const std::int64_t d = b.frame - a.frame;
        // A sampled output (TCNet, the leader) carries the position itself: two readings further
        // apart than a frame, as on a busy network thread, may be more than one frame apart.
        const std::int64_t room =
            o.kind == Kind::Sampled
                ? std::max<std::int64_t>(
                      expect, static_cast<std::int64_t>(std::ceil(static_cast<double>(b.t_ns - a.t_ns) / 1e9 * s.fps *
                                                                  std::abs(s.segment_at(a.t_ns).rate))))
                : expect;
        const bool bad = d > room || (o.kind == Kind::Sampled ? d < 0 : d < expect);
        if (!bad) continue;
        if (disturbed(a.t_ns, b.t_ns)) {
            ++f.excepted;
            continue;
        }
        if (d > expect) {
            f.missing += static_cast<std::size_t>(d - expect);
            ++f.missing_places;
        } else {
            ++f.repeated;
        }
        f.faults.push_back(std::to_string(a.frame) + " then " + std::to_string(b.frame) + " " +
                           where(b.t_ns, s, disturbances));
    }
    std::vector<double> lag, err;
    for (const auto& x : o.samples) {
        if (!s.steady_at(x.t_ns)) continue;
        ++f.samples;
        if (x.relocate) {
            if (disturbed(x.t_ns, x.t_ns)) {
                ++f.excepted;
            } else {
                ++f.relocates_in_play;
                f.faults.push_back("full frame " + std::to_string(x.frame) + " " + where(x.t_ns, s, disturbances));
            }
        }
        const double truth = s.position_at(x.t_ns);
        const double carried = std::isnan(x.position) ? static_cast<double>(x.frame) / s.fps : x.position;
        const std::int64_t frame =
            std::isnan(x.position) ? x.frame : static_cast<std::int64_t>(std::floor(x.position * s.fps));
        lag.push_back((truth - carried) * 1000.0);
        err.push_back(static_cast<double>(std::llabs(s.frame_at(x.t_ns) - frame)));
    }
    f.lag_p50 = percentile(lag, 50);
    f.lag_p95 = percentile(lag, 95);
    f.err_p95 = percentile(err, 95);
    f.err_max = err.empty() ? NAN : *std::max_element(err.begin(), err.end());
    return f;
}

struct Cross {
    std::int64_t max_diff = 0;
    double share_over_one = 0.0;
    std::size_t instants = 0, excepted = 0;
    std::string worst;  // each output's frame at the worst instant
};

// Outputs side by side every 5 ms of steady play: the frame each shows (its last reading, if not
// older than 250 ms). Instants near a JACK xrun or a recording dropout are excepted.
Cross cross_outputs(const std::vector<Output>& outs, const Script& s, const std::vector<std::int64_t>& disturbances) {
    Cross c;
    std::size_t over = 0;
    for (const auto& w : s.steady)
        for (std::int64_t t = w.first; t < w.second; t += 5'000'000) {
            if (std::any_of(disturbances.begin(), disturbances.end(),
                            [t](std::int64_t x) { return t >= x - 100'000'000 && t <= x + 250'000'000; })) {
                ++c.excepted;
                continue;
            }
            std::int64_t lo = INT64_MAX, hi = INT64_MIN;
            std::string shown;
            int n = 0;
            for (const auto& o : outs) {
                if (std::any_of(o.unknown.begin(), o.unknown.end(),
                                [t](const auto& w) { return t >= w.first && t <= w.second; }))
                    continue;
                auto it = std::upper_bound(o.samples.begin(), o.samples.end(), t,
                                           [](std::int64_t v, const Sample& x) { return v < x.t_ns; });
                // Only where the output was seen on both sides of the instant (a recording that
                // ended early is no stale frame).
                if (it == o.samples.begin() || it == o.samples.end()) continue;
                const auto& x = *std::prev(it);
                if (t - x.t_ns > 250'000'000) continue;
                // A carried position goes on moving until the next one, as a receiver reads it: a
                // packet that left a busy network thread late is not a frame behind.
                const std::int64_t f =
                    std::isnan(x.position)
                        ? x.frame
                        : static_cast<std::int64_t>(std::floor(
                              (x.position + s.segment_at(t).rate * static_cast<double>(t - x.t_ns) / 1e9) * s.fps));
                lo = std::min(lo, f);
                hi = std::max(hi, f);
                shown += " " + o.name + " " + std::to_string(f);
                ++n;
            }
            if (n < 2) continue;
            ++c.instants;
            if (hi - lo > c.max_diff) {
                c.max_diff = hi - lo;
                char at[64];
                std::snprintf(at, sizeof at, "at %.3f s: playhead %lld,", static_cast<double>(t - s.measure_from) / 1e9,
                              static_cast<long long>(s.frame_at(t)));
                c.worst = at + shown;
            }
            if (hi - lo > 1) ++over;
        }
    c.share_over_one = c.instants ? static_cast<double>(over) / static_cast<double>(c.instants) : 0.0;
    return c;
}

template <typename... Args>
std::string format(const char* f, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

std::int64_t frame_of(const Sample& x, double fps) {
    return std::isnan(x.position) ? x.frame : static_cast<std::int64_t>(std::floor(x.position * fps));
}

// ---- Scenarios ----

struct Scenario {
    const char* name;
    settings::FrameRate rate;
    double update_hz;
    double jitter_ms;
    double pitch;  // of the preroll
    std::vector<Step> steps;
    double start = 1000.0;  // playhead seconds where the preroll begins
};

std::string scenario_name(const testing::TestParamInfo<Scenario>& info) { return info.param.name; }
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class TimecodeOutputs : public testing::TestWithParam<Scenario> {
public:
    static void SetUpTestSuite() { rig = std::make_unique<Rig>(); }
    static void TearDownTestSuite() { rig.reset(); }
};

void write_config(const Program& p, settings::FrameRate rate) {
    fs::create_directories(p.config());
    auto s = nv::test::loopback_source_settings(kYrpPort);
    s.fps = rate;
    s.multicast_mode = 2;  // the leader socket exists only with a multicast mode
    s.artnet_enabled = true;
    s.artnet_bind_address = "127.0.0.1";
    s.artnet_control_enabled = false;
    nv::test::listen_to_osc_on_loopback(s, kOscPort);
    s.tcnet_enabled = true;
    s.tcnet_bind_address = "127.0.0.1";
    s.midi_enabled = true;
    s.midi_timecode_enabled = true;
    s.midi_clock_enabled = false;
    s.midi_settings.midi_output_device = "nvdump:input";
    s.ltc_enabled = true;
    s.metronome_enabled = false;
    s.audio_output_enabled = true;
    s.audio_settings.device_name = "system (Jack)";
    s.audio_settings.sample_rate = JackServer::kRate;
    s.audio_settings.buffer_size = JackServer::kPeriod;
    s.global_timecode_offset = 0.0f;
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
}

std::vector<std::string> program_audio_ports() {
    std::vector<std::string> out;
    for (const auto& p : JackServer::ports())
        if (p.find("outport") != std::string::npos) out.push_back(p);
    std::sort(out.begin(), out.end());
    return out;
}

bool midi_connected() {
    const auto all = run_output("timeout 5 jack_lsp -c 2>/dev/null");
    // Connections are listed under each port, indented; ours is nvtcsync:marks.
    std::istringstream in(all);
    std::string line, port;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            port = line;
        } else if (port == "nvdump:input" && line.find("nvtcsync") == std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_P(TimecodeOutputs, EveryOutputCarriesTheSameContinuousFrame) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    ASSERT_NE(rig, nullptr);
    if (!rig->why_not.empty()) NV_SKIP_WITHOUT_PEER() << rig->why_not;
    const Scenario& sc = GetParam();
    const double fps = settings::frames_per_second(sc.rate);

    TempDir dir;
    Program program(dir.path());
    write_config(program, sc.rate);
    program.start();
    struct Quit {
        Program& p;
        ~Quit() {
            ::kill(p.pid, SIGTERM);
            p.wait_exit();
        }
    } quit{program};
    ASSERT_TRUE(program.wait_log("Main window shown")) << program.stderr_text();
    std::vector<std::string> ltc_ports;
    ASSERT_TRUE(eventually([&] { return !(ltc_ports = program_audio_ports()).empty(); }, 15s))
        << "the program opened no JACK audio output\n"
        << read_file(program.log_file());
    const bool midi_up = eventually(midi_connected, 15s);

    // Record LTC (with our sync channel) from before the first datagram to past the last.
    const double preroll = 3.0;
    double seconds = preroll;
    for (const auto& st : sc.steps) seconds += st.seconds;
    // With room for a recorder that starts late on a busy machine.
    const int rec_seconds = static_cast<int>(std::ceil(seconds + 3.0));
    const auto wav = dir / "ltc.wav";
    const std::uint32_t rec_start_frame = rig->sync->frame_at_ns(steady_now_ns());
    Process rec({"jack_rec", "-f", wav.string(), "-d", std::to_string(rec_seconds), "-b", "32", "-B", "960000",
                 "nvtcsync:sync", ltc_ports.front()});
    // jack_lsp may hang on a server a busy machine has wedged: each look is bounded.
    ASSERT_TRUE(eventually(
        [] { return run_output("timeout 5 jack_lsp 2>/dev/null").find("jackrec") != std::string::npos; }, 30s));

    // Drive the deck: the preroll chooses deck 1 and puts it on air.
    const std::int64_t wall_to_steady = steady_now_ns() - system_now_ns();
    const std::int64_t t0 = steady_now_ns() + 50'000'000;
    const Script script = make_script(fps, t0, sc.start, sc.pitch, sc.steps, preroll);
    std::vector<std::pair<std::int64_t, double>> sent;
    std::map<std::size_t, std::int64_t> stop_record_late;  // per pitch-0 stop: how late its record went out
    std::vector<std::int64_t> late_sends;                  // updates sent more than half an interval late
    {
        Sender tx;
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> jitter(-sc.jitter_ms, sc.jitter_ms);
        const auto period = static_cast<std::int64_t>(1e9 / sc.update_hz);
        std::int64_t next_osc = t0;
        auto send_at = [&](std::int64_t at) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<std::int64_t>(0, at - steady_now_ns())));
            const std::int64_t now = steady_now_ns();
            if (now < script.measure_from - 500'000'000 && now >= next_osc) {
                tx.osc("/deck/select", 1.0f);
                tx.osc("/live", 1.0f);
                next_osc = now + 200'000'000;
            }
            const double pos = script.position_at(now);
            tx.time(pos, script.segment_at(now).pitch);
            sent.emplace_back(now, pos);
            if (now - at > period / 2) late_sends.push_back(now);
            return now;
        };
        // A deck that pauses says so in a record of its own, at that instant.
        std::size_t next_stop = 0;
        for (std::int64_t due = t0; due <= script.end_ns; due += period) {
            const std::int64_t at = due + static_cast<std::int64_t>(jitter(rng) * 1e6);
            for (; next_stop < script.stops.size() && script.stops[next_stop].t_ns <= at; ++next_stop)
                if (script.stops[next_stop].pitch_zero)
                    stop_record_late[next_stop] = send_at(script.stops[next_stop].t_ns) - script.stops[next_stop].t_ns;
            send_at(at);
        }
    }
    ASSERT_TRUE(rec.wait(std::chrono::seconds(rec_seconds + 20)));
    ASSERT_TRUE(rig->flush_capture());
    ASSERT_TRUE(rig->flush_dump());

    // ---- Read every output ----
    std::vector<Output> outs{{"Art-Net", Kind::PerFrame, {}, {}, {}},
                             {"MTC", Kind::Mtc, {}, {}, {}},
                             {"LTC", Kind::PerFrame, {}, {}, {}},
                             {"TCNet", Kind::Sampled, {}, {}, {}},
                             {"leader", Kind::Sampled, {}, {}, {}}};
    auto& artnet = outs[0];
    auto& mtc = outs[1];
    auto& ltc = outs[2];
    auto& tcnet = outs[3];
    auto& leader = outs[4];
    const std::int64_t from = t0, to = script.end_ns;
    for (const auto& p : read_capture(rig->capture_file(), wall_to_steady)) {
        if (p.t_ns < from || p.t_ns > to + 500'000'000) continue;
        if (p.dst_port == 6454) {
            if (auto f = artnet_frame(p.payload, fps)) artnet.samples.push_back({p.t_ns, *f});
        } else if (p.dst_port == 60001) {
            if (auto pos = tcnet_master_position(p.payload)) tcnet.samples.push_back({p.t_ns, 0, *pos});
        } else if (p.dst_port == kYrpPort) {
            if (auto pos = leader_position(p.payload)) leader.samples.push_back({p.t_ns, 0, *pos});
        }
    }
    const auto dump_events = read_midi_dump(rig->dump_file());
    const auto midi_map = map_midi_dump(dump_events, rig->sync->marks());
    const auto mtc_read = read_mtc(dump_events, midi_map, *rig->sync, fps);
    // jack_midi_dump counts frames by the cycles it runs: at an xrun of our JACK server it may
    // miss cycles, losing what they carried and running behind until our next mark maps it
    // again. MTC read from that stretch says nothing about the program.
    std::vector<std::pair<std::int64_t, std::int64_t>> mtc_unmapped;
    {
        std::vector<std::int64_t> marks_ns;
        for (const auto& m : rig->sync->marks()) marks_ns.push_back(rig->sync->frame_ns(m.frame));
        for (const auto x : rig->sync->xruns()) {
            const auto next = std::upper_bound(marks_ns.begin(), marks_ns.end(), x);
            mtc_unmapped.emplace_back(x - 100'000'000, next == marks_ns.end() ? INT64_MAX : *next + 100'000'000);
        }
    }
    auto mapped = [&](std::int64_t t) {
        return std::none_of(mtc_unmapped.begin(), mtc_unmapped.end(),
                            [t](const auto& w) { return t >= w.first && t <= w.second; });
    };
    std::size_t mtc_unmapped_readings = 0;
    for (const auto& x : mtc_read.samples)
        if (x.t_ns >= from && x.t_ns <= to + 500'000'000) {
            if (mapped(x.t_ns))
                mtc.samples.push_back(x);
            else
                ++mtc_unmapped_readings;
        }
    for (const auto& x : mtc_read.sequences)
        if (x.t_ns >= from && x.t_ns <= to + 500'000'000 && mapped(x.t_ns)) mtc.steps.push_back(x);
    std::vector<std::int64_t> broken_at;  // judged once every disturbance is known
    for (auto t : mtc_read.broken_ns)
        if (script.steady_at(t) && mapped(t)) broken_at.push_back(t);
    mtc.unknown = mtc_unmapped;
    // LTC is heard when it leaves the device: the program's port feeds the playback ports.
    const std::int64_t ltc_heard_ns = rig->sync->playback_latency_ns(ltc_ports.front());
    // What may already sit in the buffers when the clock changes: the latency and the block being rendered.
    const std::int64_t ltc_buffered_ns = ltc_heard_ns + std::int64_t{JackServer::kPeriod} * kSecond / JackServer::kRate;
    const auto ltc_read = read_ltc(wav, *rig->sync, rec_start_frame, fps);
    for (auto x : ltc_read.samples) {
        x.t_ns += ltc_heard_ns;
        if (x.t_ns >= from && x.t_ns <= to + 500'000'000) ltc.samples.push_back(x);
    }
    for (auto& o : outs) {
        std::stable_sort(o.samples.begin(), o.samples.end(),
                         [](const Sample& a, const Sample& b) { return a.t_ns < b.t_ns; });
        if (o.kind != Kind::Mtc) {
            o.steps = o.samples;
            for (auto& x : o.steps) x.frame = frame_of(x, fps);
        }
    }
    auto disturbances = rig->sync->xruns();
    std::size_t xruns = 0;
    std::string xrun_times;
    for (auto x : disturbances)
        if (x >= from && x <= to) {
            ++xruns;
            xrun_times += format(" %.2f", static_cast<double>(x - script.measure_from) / 1e9);
        }
    disturbances.insert(disturbances.end(), ltc_read.dropout_ns.begin(), ltc_read.dropout_ns.end());

    // Our sender is a thread of a busy machine too. An update it sent more than half an interval
    // late left the clock holding where it had to stop predicting (as for a sender that falls
    // silent) and then catching up: that is the input disturbed, like an xrun, not the program.
    const auto period_ns = static_cast<std::int64_t>(1e9 / sc.update_hz);
    std::int64_t worst_gap = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) worst_gap = std::max(worst_gap, sent[i].first - sent[i - 1].first);
    disturbances.insert(disturbances.end(), late_sends.begin(), late_sends.end());
    // A sequence cut off by a disturbance is excepted like a frame missing there.
    std::vector<std::string> broken_places;
    for (const auto t : broken_at)
        if (std::none_of(disturbances.begin(), disturbances.end(),
                         [t](std::int64_t x) { return t >= x - 100'000'000 && t <= x + 250'000'000; }))
            broken_places.push_back("sequence cut off " + where(t, script, disturbances));
    const std::size_t broken = broken_places.size();

    // ---- Figures ----
    std::printf(
        "[%s] %.2f fps, %.0f Hz updates (jitter ±%.0f ms), %.1f s; JACK xruns %zu%s, recording dropouts %zu, "
        "MIDI output connected %s; LTC heard %.1f ms late; updates sent over half an interval late %zu, "
        "worst gap %.1f ms\n",
        sc.name, fps, sc.update_hz, sc.jitter_ms, static_cast<double>(script.end_ns - script.measure_from) / 1e9, xruns,
        xruns ? (" (at" + xrun_times + " s)").c_str() : "", ltc_read.dropouts, midi_up ? "yes" : "NO",
        static_cast<double>(ltc_heard_ns) / 1e6, late_sends.size(), static_cast<double>(worst_gap) / 1e6);
    // lag: the true playhead minus the carried time (a label's frame start, TCNet's and the leader's
    // position) at the instant it was seen; err: whole frames between the two.
    std::printf("  %-8s %8s %8s %7s %8s %8s %9s %9s %8s %8s\n", "output", "samples", "missing", "places", "repeated",
                "excepted", "lag p50ms", "lag p95ms", "err p95", "err max");
    std::map<std::string, Figures> figures;
    for (const auto& o : outs) {
        const auto f = steady_figures(o, script, disturbances);
        figures[o.name] = f;
        std::printf("  %-8s %8zu %8zu %7zu %8zu %8zu %9.1f %9.1f %8.0f %8.0f\n", o.name.c_str(), f.samples, f.missing,
                    f.missing_places, f.repeated, f.excepted, f.lag_p50, f.lag_p95, f.err_p95, f.err_max);
        for (const auto& p : f.faults) std::printf("    %s: %s\n", o.name.c_str(), p.c_str());
    }
    for (const auto& p : broken_places) std::printf("    MTC: %s\n", p.c_str());
    std::printf(
        "  MTC in steady play: %zu complete sequences, %zu broken, %zu full-frame messages; %zu readings left out "
        "after xruns until the dump was mapped again\n",
        mtc.steps.size(), broken, figures["MTC"].relocates_in_play, mtc_unmapped_readings);
    const auto cross = cross_outputs(outs, script, disturbances);
    std::printf(
        "  cross-output: max diff %lld frames (%s), %.1f %% of %zu instants more than 1 frame apart, "
        "%zu excepted\n",
        static_cast<long long>(cross.max_diff), cross.worst.c_str(), 100.0 * cross.share_over_one, cross.instants,
        cross.excepted);

    for (const auto& o : outs) {
        SCOPED_TRACE(std::string(sc.name) + " " + o.name);
        const auto& f = figures[o.name];
        EXPECT_GT(f.samples, 0u) << "no readings in steady play";
        EXPECT_EQ(f.missing, 0u);
        EXPECT_EQ(f.repeated, 0u);
        EXPECT_LE(f.err_p95, 1.0);
        if (o.kind == Kind::Mtc) {
            EXPECT_EQ(f.relocates_in_play, 0u);
        }
    }
    EXPECT_TRUE(midi_up) << "the program's MIDI output never connected to jack_midi_dump";
    EXPECT_EQ(broken, 0u) << "MTC quarter-frame sequences not completed";
    EXPECT_LE(cross.max_diff, 1);

    // Seeks: the new position on every output within 2 frames of the datagram that carried it,
    // without frames from between the old and new positions and without extra frames.
    const auto frame_ns = static_cast<std::int64_t>(1e9 / fps);
    for (const auto jump : script.jumps) {
        const auto carried = std::lower_bound(sent.begin(), sent.end(), std::make_pair(jump, -1e300));
        ASSERT_NE(carried, sent.end());
        const std::int64_t ts = carried->first;
        const std::int64_t old_frame = script.frame_at(jump - 1);
        const std::int64_t new_frame = script.frame_at(jump);
        struct Seen {
            std::optional<std::int64_t> shown;
            std::size_t between = 0, count = 0;
            double expected = 0.0;
        };
        std::vector<Seen> seen;
        std::string line = format("  seek %+.0f s at %.1f s:", static_cast<double>(new_frame - old_frame) / fps,
                                  static_cast<double>(jump - script.measure_from) / 1e9);
        for (const auto& o : outs) {
            Seen r;
            for (const auto& x : o.samples) {
                if (x.t_ns < ts) continue;
                const auto f = frame_of(x, fps);
                if (x.t_ns <= ts + kSecond) ++r.count;
                if (!r.shown && std::llabs(f - script.frame_at(x.t_ns)) <= 1) r.shown = x.t_ns - ts;
                const auto lo = std::min(old_frame, new_frame) + 1, hi = std::max(old_frame, new_frame) - 1;
                if (!r.shown && f > lo && f < hi) ++r.between;
            }
            r.expected = o.kind == Kind::PerFrame ? fps * script.segment_at(ts).rate
                         : o.kind == Kind::Mtc    ? 4.0 * fps * script.segment_at(ts).rate + 1.0
                                                  : 1e9;
            line += format(" %s %s ms, %zu in 1 s%s;", o.name.c_str(),
                           r.shown ? std::to_string(*r.shown / 1'000'000).c_str() : "never", r.count,
                           r.between || static_cast<double>(r.count) > r.expected + 2 ? " BURST" : "");
            seen.push_back(r);
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        for (std::size_t i = 0; i < outs.size(); ++i) {
            SCOPED_TRACE(std::string(sc.name) + " seek " + outs[i].name);
            const auto& r = seen[i];
            ASSERT_TRUE(r.shown.has_value());
            // LTC already in the device's buffers plays out first, and the new label starts at the
            // new line's next frame edge: its limit grows by the playback latency and one frame.
            const std::int64_t limit = 2 * frame_ns + (outs[i].name == "LTC" ? ltc_heard_ns + frame_ns : 0);
            // Readings left out there (MTC after an xrun) cannot tell when the seek showed.
            const bool known = std::none_of(outs[i].unknown.begin(), outs[i].unknown.end(),
                                            [&](const auto& w) { return w.first <= ts + limit && w.second >= ts; });
            if (known) {
                EXPECT_LE(*r.shown, limit);
            }
            EXPECT_EQ(r.between, 0u);
            EXPECT_LE(static_cast<double>(r.count), r.expected + 2);
        }
    }

    // Stops: nothing past the stop position while stopped, every output resting on the stop frame,
    // and no step back on resume.
    for (std::size_t k = 0; k < script.stops.size(); ++k) {
        const auto& stop = script.stops[k];
        const std::int64_t stop_frame = static_cast<std::int64_t>(std::floor(stop.position * fps));
        // A stop record our own sender sent late (the machine is busy) lets the clock run on like a
        // held deck: that is the sender's lateness, not the program's.
        const std::int64_t late = stop_record_late.contains(k) ? stop_record_late.at(k) : 0;
        const bool told = stop.pitch_zero && late <= static_cast<std::int64_t>(0.25e9 / fps);
        std::string line = format(
            "  stop at frame %lld for %.1f s (%s):", static_cast<long long>(stop_frame),
            static_cast<double>(stop.resume_ns - stop.t_ns) / 1e9,
            !stop.pitch_zero ? "held"
            : told           ? "pitch 0"
                   : format("pitch 0, its record %lld ms late", static_cast<long long>(late / 1'000'000)).c_str());
        struct Seen {
            std::int64_t past, back;
            std::optional<std::int64_t> last;  // the last frame before the resume
        };
        std::vector<Seen> seen;
        for (const auto& o : outs) {
            // LTC rendered before the clock stopped plays out first: judged once it has. Held, the
            // clock stops on the second update after the stop (the first one still moves).
            const std::int64_t judged_from =
                stop.t_ns + (o.name == "LTC" ? ltc_buffered_ns + (told ? 0 : 2 * period_ns) : 0);
            std::int64_t past = 0, run_on = 0, back = 0, buffered = 0;
            std::optional<std::int64_t> last_before_resume;
            for (const auto& x : o.samples) {
                const auto f = frame_of(x, fps);
                if (x.t_ns >= stop.t_ns && x.t_ns < stop.resume_ns) {
                    auto& worst = x.t_ns >= judged_from ? past : buffered;
                    worst = std::max(worst, f - stop_frame);
                    if (f > stop_frame) run_on = x.t_ns - stop.t_ns;
                }
                if (x.t_ns < stop.resume_ns) last_before_resume = f;
                if (x.t_ns >= stop.resume_ns && x.t_ns < stop.resume_ns + kSecond && last_before_resume)
                    back = std::max(back, *last_before_resume - f);
            }
            line += format(" %s +%lld frames (+%lld buffered) for %lld ms, last %+lld, back %lld;", o.name.c_str(),
                           static_cast<long long>(past), static_cast<long long>(buffered),
                           static_cast<long long>(run_on / 1'000'000),
                           static_cast<long long>(last_before_resume.value_or(-1) - stop_frame),
                           static_cast<long long>(back));
            seen.push_back({past, back, last_before_resume});
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        for (std::size_t i = 0; i < outs.size(); ++i) {
            SCOPED_TRACE(std::string(sc.name) + " stop " + outs[i].name);
            // Told by pitch 0, the clock stops at once: nothing past the stop (LTC: once what was
            // already buffered has played out). Held, the clock learns of the stop from the next
            // update that repeats the position and carries on until then.
            EXPECT_LE(seen[i].past, told ? 0 : 1) << "frames past the stop position";
            const bool known = std::none_of(outs[i].unknown.begin(), outs[i].unknown.end(), [&](const auto& w) {
                return w.first < stop.resume_ns && w.second >= stop.t_ns;
            });
            ASSERT_TRUE(seen[i].last.has_value());
            if (known) {
                EXPECT_EQ(*seen[i].last, stop_frame) << "the last frame before the resume";
            }
            EXPECT_LE(seen[i].back, 0) << "stepped back on resume";
        }
    }
    std::fflush(stdout);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Scenarios, TimecodeOutputs,
    testing::Values(
        Scenario{"Fps25At30Hz", settings::FrameRate::FrameRate25, 30.0, 0.0, 1.0, {S{S::Play, 10.0}}},
        Scenario{"Fps30At100HzJitter3ms", settings::FrameRate::FrameRate30, 100.0, 3.0, 1.0, {S{S::Play, 10.0}}},
        // Steady play across a minute whose labels drop two: 00:17:00;02 is frame 30570, at 1020.0 s
        // of playhead, 4 s after the preroll.
        Scenario{"DropFrame2997At10HzAcrossADroppingMinute",
                 settings::FrameRate::FrameRate29,
                 10.0,
                 0.0,
                 1.0,
                 {S{S::Play, 10.0}},
                 1013.0},
        Scenario{"Fps25Pitch108", settings::FrameRate::FrameRate25, 30.0, 0.0, 1.08, {S{S::Play, 10.0, 1.08}}},
        // Slow updates: a seek that waits for a second update shows only after more than 2 frames.
        Scenario{"SeekForwardAndBackAt10Hz",
                 settings::FrameRate::FrameRate25,
                 10.0,
                 0.0,
                 1.0,
                 {S{S::Play, 4.0}, S{S::Jump, 0.0, 1.0, 30.0}, S{S::Play, 4.0}, S{S::Jump, 0.0, 1.0, -10.0},
                  S{S::Play, 4.0}}},
        Scenario{"StopTwoSecondsAndResume",
                 settings::FrameRate::FrameRate25,
                 30.0,
                 0.0,
                 1.0,
                 {S{S::Play, 4.0}, S{S::Hold, 2.0}, S{S::Play, 4.0}}},
        Scenario{"PauseWithPitchZeroAndResume",
                 settings::FrameRate::FrameRate25,
                 30.0,
                 0.0,
                 1.0,
                 {S{S::Play, 4.0}, S{S::Pause, 2.0}, S{S::Play, 4.0}}}),
    scenario_name);

}  // namespace
}  // namespace nv::test::timecode
