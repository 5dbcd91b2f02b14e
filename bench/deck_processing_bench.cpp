// Deck events through matching and the whole output stage, with every outgoing channel drained
// as a recording sink would. Target: over 100k events/s, p99 per event under 50 µs. Arg 1: the
// sends go through the outbox's thread, as in the program; 0: each is made on the processing
// thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <shared_mutex>
#include <vector>

#include "core/snapshot.h"
#include "deck/processing.h"

namespace msg = nv::msg;

namespace {

using namespace nv::deck;

constexpr std::uint32_t kSource = 0xC0A80105;

class BenchCues final : public CueSource {
public:
    BenchCues() {
        nv::msg::CueMap map;
        for (int i = 0; i < 64; ++i)
            map["Track 1"].push_back(nv::msg::CueEntry{"Cue", i * 5.0, i * 10.0, std::uint32_t(i), i % 4 == 0});
        cues_.store(std::move(map));
    }
    std::shared_ptr<const nv::msg::CueMap> cues() const override { return cues_.load(); }
    std::optional<nv::msg::CueEntry> add_cue(const std::string&, double, double) override { return nv::msg::CueEntry{}; }

private:
    nv::core::Snapshot<nv::msg::CueMap> cues_;
};

template <typename T>
void drain(nv::core::Receiver<T>& rx) {
    while (auto item = rx.try_recv()) benchmark::DoNotOptimize(item);
}

void BM_DeckEvents(benchmark::State& state) {
    auto net = nv::core::make_channel<nv::msg::NetworkCommand>();
    auto decks = nv::core::make_channel<msg::DeckCommand>();
    auto scripts = nv::core::make_channel<msg::ScriptEvent>();
    auto midi = nv::core::make_channel<msg::MidiOutMessage>(100);
    auto log = nv::core::make_channel<msg::TrackLogMessage>();
    auto tcnet = std::make_shared<nv::async::PolledRing<msg::TcnetUpdate>>(1024);

    ProcessingContext ctx;
    ctx.network.commands = net.sender;
    ctx.network.track_log = log.sender;
    ctx.network.track_logging->store(true);
    ctx.network.tcnet = tcnet;
    ctx.network.tcnet_running->store(true);
    ctx.deck_commands = decks.sender;
    ctx.scripts = scripts.sender;
    ctx.midi = std::make_shared<MidiOutput>();
    ctx.midi->sender = midi.sender;
    ctx.cues = std::make_shared<BenchCues>();
    ctx.state->web_view_mode = 1;
    ctx.state->on_air = 1;
    ctx.state->live_deck = 1;
    ctx.state->mixer_source_id = kSource;
    for (std::size_t i = 0; i < 4; ++i) ctx.state->deck_records[i].pair.set_sender(kSource);
    YrpProcessor processor(ctx);
    if (state.range(0) == 1) processor.start_outbox();
    for (std::uint8_t p = 1; p <= 4; ++p)
        processor.process({kSource, msg::yrp_event::Metadata{p, "Track " + std::to_string(p), "Artist", "Album", ""}});

    std::vector<double> latencies_us;
    latencies_us.reserve(1 << 20);
    std::uint64_t n = 0;
    for (auto _ : state) {
        msg::YrpEvent event;
        if (n % 64 == 63) {
            msg::yrp_event::Mixer m;
            m.upfader_a = (n % 256) / 255.0;
            m.crossfader = 0.5;
            event = {kSource, m};
        } else {
            // Four decks at 60 updates per second each.
            const auto player = static_cast<std::uint8_t>(n % 4 + 1);
            const double t = static_cast<double>(n / 4) / 60.0;
            msg::yrp_event::Time time;
            time.player = player;
            time.position = std::fmod(t, 300.0);
            time.position2 = time.position * 2.0;
            time.bpm = 120.0;
            time.beat = static_cast<std::uint8_t>(static_cast<int>(time.position2) % 4 + 1);
            time.length = 300.0;
            event = {kSource, time};
        }
        const auto start = std::chrono::steady_clock::now();
        processor.process(std::move(event));
        const auto end = std::chrono::steady_clock::now();
        if (latencies_us.size() < latencies_us.capacity())
            latencies_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (++n % 256 == 0) {
            state.PauseTiming();
            drain(net.receiver);
            drain(decks.receiver);
            drain(scripts.receiver);
            drain(midi.receiver);
            drain(log.receiver);
            tcnet->drain([](msg::TcnetUpdate&& u) { benchmark::DoNotOptimize(u); }, 1024);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    if (!latencies_us.empty()) {
        const auto p99 = latencies_us.begin() + static_cast<std::ptrdiff_t>(latencies_us.size() * 99 / 100);
        std::nth_element(latencies_us.begin(), p99, latencies_us.end());
        state.counters["p99_us"] = *p99;
    }
}
BENCHMARK(BM_DeckEvents)->Arg(0)->Arg(1)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
