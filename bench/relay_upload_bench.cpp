// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A 5 MiB waveform uploaded by the relay client to a test relay node on this host while timecode
// flows at 30 updates a second: the upload's time against its pacing (16 KiB per 25 ms), the
// timecode's extra delay while the upload runs (p99 send-to-arrival, against a quiet phase of the
// same length before it), and the client's extra memory (heap and RSS). The node runs in a child
// process so the figures are the client's alone. Runs as root (namespaces).
//   build/bench/relay_upload_bench
// Counters: body_s (scan to the relay's status, less the wait for an answer to the header) against
// pacing_bound_s (chunks x 25 ms; target within 10 %); tc_extra_p99_ms (target under 20 ms);
// heap_upload_extra_mib, the upload's own heap beyond the held contents (target under one file);
// heap_held_mib, the contents as held; heap_scan_peak_mib, reading the file; rss_peak_extra_mib.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/hash.h"
#include "core/log.h"
#include "heap_accounting.h"
#include "net/waveform_check.h"
#include "relay/client.h"
#include "relay/waveform_wire.h"
#include "relay_bench_main.h"
#include "yrp_wire/records_data_packet.h"

namespace {

namespace asio = boost::asio;
using namespace nv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 5u << 20;
constexpr int kTimecodePerSecond = 30;
constexpr auto kQuietPhase = 9s;
const std::string kTitle = "Artist - Five Megabytes";

// ---- the relay node in a child process, asked over two pipes ----

bool write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const auto w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
bool read_all(int fd, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const auto r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
template <typename T>
bool put(int fd, T v) {
    return write_all(fd, &v, sizeof v);
}
template <typename T>
T get(int fd) {
    T v{};
    read_all(fd, &v, sizeof v);
    return v;
}

struct StreamSummary {
    std::uint64_t bytes = 0;
    bool finished = false;
    core::Sha256Digest sha256{};
};

class RelayProcess {
public:
    // Forks before the caller starts any thread; the child serves until asked to quit.
    explicit RelayProcess(const test::TestRelayConfig& config) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            serve(config, down[0], up[1]);
            _exit(0);  // the parent's temporary folders are not ours to remove
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~RelayProcess() {
        if (pid_ <= 0) return;
        (void)put<char>(to_, 'q');
        ::close(to_);
        ::close(from_);
        waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return pid_ > 0; }

    std::size_t handshakes() {
        put<char>(to_, 'h');
        return get<std::uint64_t>(from_);
    }
    std::vector<test::RelayDatagram> datagrams() {
        put<char>(to_, 'd');
        std::vector<test::RelayDatagram> out(get<std::uint64_t>(from_));
        for (auto& d : out) {
            d.at = Clock::time_point(Clock::duration(get<std::int64_t>(from_)));
            d.bytes.resize(get<std::uint32_t>(from_));
            read_all(from_, d.bytes.data(), d.bytes.size());
        }
        return out;
    }
    std::vector<StreamSummary> streams() {
        put<char>(to_, 's');
        std::vector<StreamSummary> out(get<std::uint64_t>(from_));
        for (auto& s : out) s = get<StreamSummary>(from_);
        return out;
    }

private:
    static void serve(const test::TestRelayConfig& config, int in, int out) {
        test::TestRelay node(config);
        for (;;) {
            char command = 0;
            if (!read_all(in, &command, 1) || command == 'q') return;
            if (command == 'h') put<std::uint64_t>(out, node.handshakes());
            if (command == 'd') {
                const auto all = node.datagrams();
                put<std::uint64_t>(out, all.size());
                for (const auto& d : all) {
                    put<std::int64_t>(out, d.at.time_since_epoch().count());
                    put<std::uint32_t>(out, static_cast<std::uint32_t>(d.bytes.size()));
                    write_all(out, d.bytes.data(), d.bytes.size());
                }
            }
            if (command == 's') {
                const auto all = node.streams();
                put<std::uint64_t>(out, all.size());
                for (const auto& s : all) put(out, StreamSummary{s.bytes.size(), s.finished, core::sha256(s.bytes)});
            }
        }
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// ---- what the client logs, stamped on arrival ----

struct Milestones : log::Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> scanned, uploaded;
    std::int64_t live_at_scan = 0, peak_before_scan = 0;

    void write(log::Event event) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (!scanned && event.message.starts_with("Ambrel: deck 2 waveform")) {
            // The contents are held from here on; the upload's own cost is measured from here.
            scanned = now;
            live_at_scan = g_live.load();
            peak_before_scan = g_peak.exchange(live_at_scan);
        } else if (event.message.find("uploaded waveform") != std::string::npos) {
            uploaded = now;
        } else if (event.level >= log::Level::Warn) {
            std::fprintf(stderr, "client: %s\n", event.message.c_str());
        }
        changed.notify_all();
    }
    bool wait(std::optional<Clock::time_point> Milestones::*which, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return (this->*which).has_value(); });
    }
};

// The timecode update number `seq` carries it as its frame rate, so arrivals can be matched.
float marker_rate(std::uint32_t seq) { return 1000.0f + static_cast<float>(seq); }

// The update number of a relayed timecode datagram, if it is one.
std::optional<std::uint32_t> timecode_seq(const std::vector<std::uint8_t>& d) {
    if (d.empty() || d[0] != 0x01) return std::nullopt;
    auto packet = yrp_wire::YrpDataPacket::deserialize(std::span(d).subspan(1));
    if (!packet || packet->type != "timecode") return std::nullopt;
    // The value after the key "fps": a float 32, big-endian.
    static constexpr std::uint8_t key[] = {0xA3, 'f', 'p', 's', 0xCA};
    const auto& data = packet->data;
    auto at = std::search(data.begin(), data.end(), std::begin(key), std::end(key));
    if (data.end() - at < 9) return std::nullopt;
    const auto* p = &*at + 5;
    const std::uint32_t bits = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    float rate;
    std::memcpy(&rate, &bits, 4);
    if (rate >= 1000.0f) return static_cast<std::uint32_t>(rate - 1000.0f);
    return std::nullopt;
}

double p99_ms(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void BM_Upload5MiBWithTimecode(benchmark::State& state) {
    // The deck's cache file: a usable header, then varied bytes.
    test::TempDir cache;
    std::vector<std::uint8_t> file(kFileBytes);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    const std::int32_t rate = 44100, spp = 441;
    std::memcpy(file.data() + 8, &rate, 4);
    std::memcpy(file.data() + 12, &spp, 4);
    test::write_file(cache / (core::md5_hex(kTitle) + ".rwf"), std::string(file.begin(), file.end()));
    async::WaveformUpload expected;
    expected.md5 = core::md5(kTitle);
    expected.sha256 = core::sha256(std::span(file));
    expected.data = std::make_shared<const std::vector<std::uint8_t>>(file);  // for the header's length
    const auto header = relay::upload_header(expected);
    std::vector<std::uint8_t> expected_stream(header.begin(), header.end());
    expected_stream.insert(expected_stream.end(), file.begin(), file.end());
    const auto expected_digest = core::sha256(std::span(expected_stream));
    const std::size_t chunks = (file.size() + relay::kUploadChunkBytes - 1) / relay::kUploadChunkBytes;
    expected_stream = {};
    expected.data.reset();
    file = {};

    auto config = bench::g_relay_env->node("10.77.0.1");
    config.stream_status = 0;
    RelayProcess node(config);
    if (!node.ok()) {
        state.SkipWithError("could not start the relay node process");
        return;
    }
    for (auto _ : state) {
        auto milestones = std::make_shared<Milestones>();
        struct RestoreSink {
            std::shared_ptr<log::Sink> previous;
            ~RestoreSink() { log::set_sink(previous); }
        } restore{log::set_sink(milestones)};
        relay::ClientDeps deps =
            relay::real_client_deps([]() -> asio::awaitable<relay::SenderId> { co_return relay::SenderId{}; });
        deps.relay_domain = test::kRelayDomain;
        auto events = async::make_async_channel<msg::WebEvent>(msg::kRelayEventCapacity);
        core::Sender<msg::WebEvent> updates = events.sender;
        auto titles = std::make_shared<async::TitlesCell>(std::vector<std::string>{});
        async::RelayArgs args;
        args.room_code = "12345678";
        args.deck_titles = titles;
        args.events = std::move(events.receiver);
        args.event_sender = std::move(events.sender);
        args.check_waveforms = [dir = cache.path()](
                                   std::vector<std::string> texts, std::vector<async::DeckWaveformEntry> previous,
                                   std::uint64_t revision) -> asio::awaitable<async::WaveformCheckResult> {
            co_return net::check_deck_waveform_files(std::move(texts), std::move(previous), revision, dir);
        };

        // The network thread.
        asio::io_context io;
        auto work = asio::make_work_guard(io);
        std::stop_source stop;
        asio::co_spawn(io, relay::ambrel_client(std::move(args), stop.get_token(), deps),
                       [&](std::exception_ptr, async::ServiceResult) { work.reset(); });
        std::jthread network([&] { io.run(); });

        const auto connect_by = Clock::now() + 15s;
        while (node.handshakes() == 0 && Clock::now() < connect_by) std::this_thread::sleep_for(20ms);
        if (node.handshakes() == 0) {
            stop.request_stop();
            state.SkipWithError("the client did not connect");
            break;
        }
        std::this_thread::sleep_for(500ms);  // greeting and first scans settle

        // The timecode source, as the deck thread feeds it: 30 updates a second on a fixed grid.
        std::vector<Clock::time_point> sent_at;
        sent_at.reserve(4096);
        std::atomic<bool> feeding{true};
        std::jthread feeder([&] {
            auto next = Clock::now();
            for (std::uint32_t seq = 0; feeding.load() && seq < 4096; ++seq) {
                next += std::chrono::microseconds(1000000 / kTimecodePerSecond);
                std::this_thread::sleep_until(next);
                sent_at.push_back(Clock::now());
                (void)updates.try_send(
                    msg::web::Timecode{1, 2, 3, static_cast<std::uint8_t>(seq % 30), marker_rate(seq)});
            }
        });

        const auto quiet_from = Clock::now();
        std::this_thread::sleep_for(kQuietPhase);
        const auto upload_from = Clock::now();
        const std::int64_t heap_before = g_live.load();
        g_peak.store(heap_before);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts the RSS high-water mark
        const long rss_before = bench::status_kib("VmRSS:");
        titles->replace({"", kTitle});

        const bool scanned = milestones->wait(&Milestones::scanned, 10s);
        const bool uploaded = scanned && milestones->wait(&Milestones::uploaded, 120s);
        const std::int64_t heap_peak_upload = g_peak.load();
        const long rss_peak = bench::status_kib("VmHWM:");
        std::this_thread::sleep_for(500ms);
        feeding = false;
        feeder.join();
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
        network.join();
        updates = {};

        if (!uploaded) {
            state.SkipWithError(scanned ? "the upload did not end" : "the waveform was not found");
            break;
        }
        std::vector<double> quiet_ms, busy_ms;
        std::vector<bool> arrived(sent_at.size());
        for (const auto& d : node.datagrams()) {
            auto seq = timecode_seq(d.bytes);
            if (!seq || *seq >= sent_at.size()) continue;
            arrived[*seq] = true;
            const double ms = std::chrono::duration<double, std::milli>(d.at - sent_at[*seq]).count();
            if (sent_at[*seq] >= quiet_from && sent_at[*seq] < upload_from) quiet_ms.push_back(ms);
            if (sent_at[*seq] >= *milestones->scanned && sent_at[*seq] <= *milestones->uploaded) busy_ms.push_back(ms);
        }
        const auto lost = std::count(arrived.begin(), arrived.end(), false);
        const auto streams = node.streams();
        const bool intact = streams.size() == 1 && streams[0].finished && streams[0].sha256 == expected_digest;
        if (!intact) {
            std::fprintf(stderr, "the relay did not receive the waveform intact:");
            for (const auto& st : streams)
                std::fprintf(stderr, " [%llu bytes%s]", static_cast<unsigned long long>(st.bytes),
                             st.finished ? ", finished" : "");
            std::fprintf(stderr, "\n");
        }

        const double upload_s = std::chrono::duration<double>(*milestones->uploaded - *milestones->scanned).count();
        const double header_wait_s = std::chrono::duration<double>(deps.upload.first_answer).count();
        const double pacing_s = std::chrono::duration<double>(deps.upload.chunk_gap).count() * chunks;
        const double quiet_p99 = p99_ms(quiet_ms), busy_p99 = p99_ms(busy_ms);
        const double mib = 1024.0 * 1024.0;
        state.counters["upload_s"] = upload_s;
        state.counters["body_s"] = upload_s - header_wait_s;
        state.counters["pacing_bound_s"] = pacing_s;
        state.counters["body_over_bound_pct"] = 100.0 * (upload_s - header_wait_s - pacing_s) / pacing_s;
        state.counters["tc_quiet_p99_ms"] = quiet_p99;
        state.counters["tc_upload_p99_ms"] = busy_p99;
        state.counters["tc_extra_p99_ms"] = busy_p99 - quiet_p99;
        state.counters["tc_samples_upload"] = static_cast<double>(busy_ms.size());
        state.counters["tc_lost"] = static_cast<double>(lost);
        state.counters["file_mib"] = kFileBytes / mib;
        state.counters["heap_scan_peak_mib"] = (milestones->peak_before_scan - heap_before) / mib;
        state.counters["heap_held_mib"] = (milestones->live_at_scan - heap_before) / mib;
        state.counters["heap_upload_extra_mib"] = (heap_peak_upload - milestones->live_at_scan) / mib;
        state.counters["rss_peak_extra_mib"] = (rss_peak - rss_before) / 1024.0;
        state.counters["intact"] = intact ? 1 : 0;
    }
}
BENCHMARK(BM_Upload5MiBWithTimecode)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return nv::bench::relay_bench_main(argc, argv, {"10.77.0.1"}); }
