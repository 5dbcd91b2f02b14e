#pragma once
// The measuring side of the cross-output timecode test: a JACK client that stamps the server's frame
// clock into a recorded channel and into the MIDI dump, a packet capture by tshark, and readers that
// turn each output into (instant, frame) samples on this process's steady clock.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/jack/jack_server.h"
#include "audio/ltc_decode.h"
#include "midi/jack/midi_dump.h"
#include "settings/timecode_text.h"
#include "showctl/tcnet/packets.h"

namespace nv::test::timecode {

inline std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
inline std::int64_t system_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One reading of an output: at `t_ns` (steady clock) it carried `frame` (frames since zero at the
// scenario's rate), or for position outputs `position` seconds.
struct Sample {
    std::int64_t t_ns = 0;
    std::int64_t frame = 0;
    double position = NAN;  // TCNet and leader: the carried time itself
    bool relocate = false;  // MTC full-frame message
};

// A JACK client beside the program: its "sync" port carries the server's frame counter (low 20
// bits, exact in a float), so any sample of a recording maps to a server frame; its "marks" MIDI
// port sends a note once a second at a known frame, so jack_midi_dump's own counter maps too.
// Every cycle's frame time and steady instant is kept, as are xruns.
class SyncClient {
public:
    static constexpr std::uint32_t kMask = (1u << 20) - 1;
    static constexpr float kScale = 1048576.0f;
    struct Cycle {
        std::uint32_t frame;
        std::int64_t ns;
    };
    struct Mark {
        std::uint32_t frame;
        std::uint8_t seq;
    };

    SyncClient() : cycles_(1u << 18), marks_(1u << 12) {
        client_ = jack_client_open("nvtcsync", JackNoStartServer, nullptr);
        if (!client_) return;
        audio_ = jack_port_register(client_, "sync", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        midi_ = jack_port_register(client_, "marks", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        rate_ = jack_get_sample_rate(client_);
        // JACK's microsecond clock and steady_clock are both monotonic; keep their offset.
        clock_offset_ns_ = steady_now_ns() - static_cast<std::int64_t>(jack_get_time()) * 1000;
        jack_set_process_callback(client_, &SyncClient::process, this);
        jack_set_xrun_callback(client_, &SyncClient::on_xrun, this);
        if (!audio_ || !midi_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~SyncClient() {
        if (client_) jack_client_close(client_);
    }
    SyncClient(const SyncClient&) = delete;
    SyncClient& operator=(const SyncClient&) = delete;

    bool ok() const { return client_ != nullptr; }
    // How long after a cycle writes it a sample of `port` leaves the device: recordings inside
    // the server see it that much earlier than a listener at the output does.
    std::int64_t playback_latency_ns(const std::string& port) const {
        jack_port_t* p = client_ ? jack_port_by_name(client_, port.c_str()) : nullptr;
        if (!p) return 0;
        jack_latency_range_t range{};
        jack_port_get_latency_range(p, JackPlaybackLatency, &range);
        return static_cast<std::int64_t>(range.max) * 1'000'000'000 / static_cast<std::int64_t>(rate_);
    }
    std::uint32_t rate() const { return rate_; }
    void start_marks() { marks_on_.store(true); }

    // Steady instant at which the server processed `frame` (the start of its cycle plus its place in it).
    std::int64_t frame_ns(std::uint32_t frame) const {
        const std::size_t n = cycle_count_.load(std::memory_order_acquire);
        if (n == 0) return 0;
        std::size_t lo = 0, hi = n;  // last cycle whose frame <= frame
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (static_cast<std::int32_t>(cycles_[mid].frame - frame) <= 0)
                lo = mid;
            else
                hi = mid;
        }
        const auto d = static_cast<std::int32_t>(frame - cycles_[lo].frame);
        return cycles_[lo].ns + static_cast<std::int64_t>(d) * 1'000'000'000 / rate_;
    }
    // The frame being processed at steady instant `ns` (the latest cycle started by then).
    std::uint32_t frame_at_ns(std::int64_t ns) const {
        const std::size_t n = cycle_count_.load(std::memory_order_acquire);
        const auto end = cycles_.begin() + static_cast<std::ptrdiff_t>(n);
        const auto it =
            std::upper_bound(cycles_.begin(), end, ns, [](std::int64_t v, const Cycle& c) { return v < c.ns; });
        return it == cycles_.begin() ? 0 : std::prev(it)->frame;
    }
    std::vector<Mark> marks() const {
        const std::size_t n = mark_count_.load(std::memory_order_acquire);
        return {marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::vector<std::int64_t> xruns() const {
        std::lock_guard lock(xrun_mutex_);
        return xruns_;
    }

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<SyncClient*>(arg);
        jack_nframes_t frame = 0;
        jack_time_t current = 0, next = 0;
        float period = 0.0f;
        if (jack_get_cycle_times(self->client_, &frame, &current, &next, &period) != 0)
            frame = jack_last_frame_time(self->client_), current = jack_get_time();
        const std::size_t i = self->cycle_count_.load(std::memory_order_relaxed);
        if (i < self->cycles_.size()) {
            self->cycles_[i] = {frame, static_cast<std::int64_t>(current) * 1000 + self->clock_offset_ns_};
            self->cycle_count_.store(i + 1, std::memory_order_release);
        }
        auto* out = static_cast<float*>(jack_port_get_buffer(self->audio_, n));
        for (jack_nframes_t k = 0; k < n; ++k) out[k] = static_cast<float>((frame + k) & kMask) / kScale;
        void* midi = jack_port_get_buffer(self->midi_, n);
        jack_midi_clear_buffer(midi);
        const std::uint32_t second = frame / self->rate_;
        if (self->marks_on_.load(std::memory_order_relaxed) && second != self->last_second_) {
            self->last_second_ = second;
            const std::size_t m = self->mark_count_.load(std::memory_order_relaxed);
            if (m < self->marks_.size()) {
                const auto seq = static_cast<std::uint8_t>(m & 0x7F);
                const std::array<jack_midi_data_t, 3> note{0x9F, 0x7F, seq};
                if (jack_midi_event_write(midi, 0, note.data(), note.size()) == 0) {
                    self->marks_[m] = {frame, seq};
                    self->mark_count_.store(m + 1, std::memory_order_release);
                }
            }
        }
        return 0;
    }
    static int on_xrun(void* arg) {
        auto* self = static_cast<SyncClient*>(arg);
        std::lock_guard lock(self->xrun_mutex_);
        self->xruns_.push_back(steady_now_ns());
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* audio_ = nullptr;
    jack_port_t* midi_ = nullptr;
    std::uint32_t rate_ = 48000;
    std::int64_t clock_offset_ns_ = 0;
    std::vector<Cycle> cycles_;
    std::atomic<std::size_t> cycle_count_{0};
    std::vector<Mark> marks_;
    std::atomic<std::size_t> mark_count_{0};
    std::atomic<bool> marks_on_{false};
    std::uint32_t last_second_ = 0xFFFFFFFFu;
    mutable std::mutex xrun_mutex_;
    std::vector<std::int64_t> xruns_;
};

inline std::vector<std::uint8_t> hex_bytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;  // separators
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// One captured UDP datagram.
struct Packet {
    std::int64_t t_ns;  // steady clock
    std::uint16_t dst_port;
    std::string dst_ip;
    std::vector<std::uint8_t> payload;
};

// Lines "epoch,dstport,ipdst,payload" as tshark prints them; `wall_to_steady` is added to each
// capture time.
inline std::vector<Packet> read_capture(const std::filesystem::path& file, std::int64_t wall_to_steady) {
    std::vector<Packet> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, ',');) f.push_back(part);
        if (f.size() < 4) continue;
        try {
            const auto dot = f[0].find('.');
            std::int64_t ns = std::stoll(f[0].substr(0, dot)) * 1'000'000'000;
            if (dot != std::string::npos) {
                std::string frac = f[0].substr(dot + 1, 9);
                frac.resize(9, '0');
                ns += std::stoll(frac);
            }
            out.push_back({ns + wall_to_steady, static_cast<std::uint16_t>(std::stoi(f[1])), f[2], hex_bytes(f[3])});
        } catch (...) {
        }
    }
    return out;
}

inline std::optional<std::int64_t> artnet_frame(const std::vector<std::uint8_t>& d, double fps) {
    if (d.size() < 19 || std::memcmp(d.data(), "Art-Net\0", 8) != 0 || (d[8] | d[9] << 8) != 0x9700)
        return std::nullopt;
    return static_cast<std::int64_t>(settings::fields_to_frames({d[17], d[16], d[15], d[14]}, fps));
}

// TCNet Time packet: the position of layer M (the live deck) in seconds; layer n's position is the
// little-endian u32 of milliseconds at 24 + 4n, as the master builds it.
inline std::optional<double> tcnet_master_position(const std::vector<std::uint8_t>& d) {
    namespace tcnet = showctl::tcnet;
    constexpr std::size_t kLayerM = tcnet::kRoutedLayers - 1;
    if (d.size() < tcnet::kTimeSize || d[4] != 'T' || d[5] != 'C' || d[6] != 'N' || d[7] != tcnet::message_type::kTime)
        return std::nullopt;
    const std::size_t at = tcnet::kHeaderSize + 4 * kLayerM;
    const std::uint32_t ms = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
    return ms / 1000.0;
}

// YRP leader packet: its Position (a MessagePack float 64 after the key).
inline std::optional<double> leader_position(const std::vector<std::uint8_t>& d) {
    static const std::string key = "\xA8Position\xCB";
    if (d.empty() || d[0] != 5) return std::nullopt;
    const std::string text(d.begin(), d.end());
    if (text.find("\xA6leader") == std::string::npos) return std::nullopt;
    const auto at = text.find(key);
    if (at == std::string::npos || at + key.size() + 8 > d.size()) return std::nullopt;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | d[at + key.size() + i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

using nv::test::DumpEvent;
using nv::test::read_midi_dump;

// The dump's counter → server frames: its marks, in order, are ours in order.
struct MidiMapping {
    std::vector<std::pair<std::int64_t, std::int64_t>> offsets;  // dump frame of a mark, server minus dump
    std::size_t unmatched = 0;
    std::optional<std::uint32_t> server_frame(std::int64_t dump_frame) const {
        if (offsets.empty()) return std::nullopt;
        auto it = std::upper_bound(offsets.begin(), offsets.end(), std::make_pair(dump_frame, INT64_MAX));
        const auto& o = it == offsets.begin() ? *it : *std::prev(it);
        return static_cast<std::uint32_t>(dump_frame + o.second);
    }
};
inline MidiMapping map_midi_dump(const std::vector<DumpEvent>& events, const std::vector<SyncClient::Mark>& marks) {
    MidiMapping m;
    std::size_t k = 0;
    for (const auto& e : events) {
        if (e.bytes.size() != 3 || e.bytes[0] != 0x9F || e.bytes[1] != 0x7F) continue;
        while (k < marks.size() && marks[k].seq != e.bytes[2]) ++k, ++m.unmatched;
        if (k == marks.size()) break;
        m.offsets.emplace_back(e.frame, static_cast<std::int64_t>(marks[k].frame) - e.frame);
        ++k;
    }
    return m;
}

// MTC from the dump: one sample per quarter frame of a complete, in-order sequence (its label plus
// the quarter frames elapsed, at the instant of that piece) and one per full-frame message.
struct MtcRead {
    std::vector<Sample> samples;
    std::vector<Sample> sequences;               // label of each complete sequence at the instant of its piece 0
    std::vector<std::int64_t> broken_ns;         // where a sequence was cut off or came out of order
    std::vector<std::int64_t> quarter_frame_ns;  // every quarter frame, for cadence
};
inline MtcRead read_mtc(const std::vector<DumpEvent>& events, const MidiMapping& map, const SyncClient& sync,
                        double fps) {
    MtcRead r;
    std::array<int, 8> value{};
    std::array<std::int64_t, 8> at{};
    int next = -1;  // the piece expected next, -1 when no sequence is open
    for (const auto& e : events) {
        const auto server = map.server_frame(e.frame);
        if (!server) break;
        const std::int64_t t = sync.frame_ns(*server);
        if (e.bytes.size() == 2 && e.bytes[0] == 0xF1) {
            r.quarter_frame_ns.push_back(t);
            const int piece = e.bytes[1] >> 4;
            if (piece == 0) {
                if (next > 0) r.broken_ns.push_back(t);
                next = 0;
            }
            if (next != piece) {
                if (next > 0) r.broken_ns.push_back(t);
                next = -1;
                continue;
            }
            value[piece] = e.bytes[1] & 0x0F;
            at[piece] = t;
            next = piece + 1;
            if (piece == 7) {
                next = -1;
                const settings::TimecodeFields f{static_cast<std::uint32_t>(value[6] | (value[7] & 1) << 4),
                                                 static_cast<std::uint32_t>(value[4] | value[5] << 4),
                                                 static_cast<std::uint32_t>(value[2] | value[3] << 4),
                                                 static_cast<std::uint32_t>(value[0] | value[1] << 4)};
                const auto label = static_cast<std::int64_t>(settings::fields_to_frames(f, fps));
                r.sequences.push_back({at[0], label});
                for (int k = 0; k < 8; ++k) r.samples.push_back({at[k], label + k / 4});
            }
        } else if (e.bytes.size() == 10 && e.bytes[0] == 0xF0 && e.bytes[1] == 0x7F && e.bytes[3] == 0x01 &&
                   e.bytes[4] == 0x01) {
            if (next > 0) r.broken_ns.push_back(t);
            next = -1;
            const settings::TimecodeFields f{static_cast<std::uint32_t>(e.bytes[5] & 0x1F), e.bytes[6], e.bytes[7],
                                             e.bytes[8]};
            r.samples.push_back({t, static_cast<std::int64_t>(settings::fields_to_frames(f, fps)), NAN, true});
        }
    }
    return r;
}

// LTC from a jack_rec file whose first channel is the sync port and whose second is the program's
// LTC output. `near_frame` is a server frame within ten seconds of the recording's start.
struct LtcRead {
    std::vector<Sample> samples;
    std::size_t dropouts = 0;  // places where the recording lost audio
    std::vector<std::int64_t> dropout_ns;
    bool ok = false;
};
inline LtcRead read_ltc(const std::filesystem::path& wav, const SyncClient& sync, std::uint32_t near_frame,
                        double fps) {
    LtcRead r;
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f) return r;
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (info.channels < 2 || info.frames == 0) return r;
    const auto n = static_cast<std::size_t>(info.frames);
    const auto ch = static_cast<std::size_t>(info.channels);
    // Server frame of every recorded sample, from the sync channel.
    std::vector<std::uint32_t> server(n);
    auto low = [&](std::size_t i) {
        return static_cast<std::uint32_t>(std::lround(all[i * ch] * SyncClient::kScale)) & SyncClient::kMask;
    };
    auto nearest = [](std::uint32_t around, std::uint32_t low_bits) {
        const std::uint32_t base = around & ~SyncClient::kMask;
        std::uint32_t best = base | low_bits;
        for (std::int64_t k : {-1, 1}) {
            const auto c =
                static_cast<std::uint32_t>(static_cast<std::int64_t>(base) + k * (SyncClient::kMask + 1)) | low_bits;
            if (std::abs(static_cast<std::int32_t>(c - around)) < std::abs(static_cast<std::int32_t>(best - around)))
                best = c;
        }
        return best;
    };
    server[0] = nearest(near_frame, low(0));
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t expect = server[i - 1] + 1;
        const std::uint32_t l = low(i);
        if ((expect & SyncClient::kMask) == l) {
            server[i] = expect;
        } else {
            server[i] = nearest(expect, l);
            ++r.dropouts;
            r.dropout_ns.push_back(sync.frame_ns(server[i]));
        }
    }
    std::vector<float> ltc(n);
    for (std::size_t i = 0; i < n; ++i) ltc[i] = all[i * ch + 1];
    LtcReader reader(sync.rate(), fps);
    reader.feed(ltc);
    for (const auto& d : reader.out) {
        if (d.start_sample < 0 || static_cast<std::size_t>(d.start_sample) >= n) continue;
        const auto label = settings::fields_to_frames({d.hours, d.minutes, d.seconds, d.frames}, fps);
        r.samples.push_back(
            {sync.frame_ns(server[static_cast<std::size_t>(d.start_sample)]), static_cast<std::int64_t>(label)});
    }
    r.ok = true;
    return r;
}

}  // namespace nv::test::timecode
