// MIDI clock jitter: the worker at 120 BPM for 60 s, writing to a port that time-stamps each pulse
// on the monotonic clock. Reports the p99 and worst deviation of the pulse interval from the
// period (20.833 ms), in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "midi/midi_worker.h"

namespace {

using namespace std::chrono_literals;

struct StampHost final : nv::midi::MidiHost {
    struct Stamps {
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> at;
    };
    std::shared_ptr<Stamps> stamps = std::make_shared<Stamps>();
    struct Out final : nv::midi::MidiOutPort {
        std::shared_ptr<Stamps> s;
        std::expected<void, std::string> send(std::span<const std::uint8_t> b) override {
            if (b.size() == 1 && b[0] == 0xF8) {
                const auto now = std::chrono::steady_clock::now();
                std::lock_guard lock(s->mutex);
                s->at.push_back(now);
            }
            return {};
        }
    };
    std::vector<std::string> output_names() override { return {"stamp"}; }
    std::vector<std::string> input_names() override { return {}; }
    std::expected<std::unique_ptr<nv::midi::MidiOutPort>, std::string> open_output(const std::string&) override {
        auto p = std::make_unique<Out>();
        p->s = stamps;
        return p;
    }
    std::expected<std::unique_ptr<nv::midi::MidiInPort>, std::string> open_input(const std::string&,
                                                                                 nv::midi::MidiInputFn) override {
        return std::unexpected(std::string("no inputs"));
    }
};

void BM_MidiClockJitter(benchmark::State& state) {
    for (auto _ : state) {
        auto host = std::make_shared<StampHost>();
        auto started = nv::midi::MidiRuntime::start({nullptr, {}, host, nullptr});
        if (!started) {
            state.SkipWithError(started.error().text.c_str());
            return;
        }
        std::optional<nv::midi::MidiRuntime> midi(std::move(*started));
        (void)midi->manager().commands.send(nv::midi::command::SelectOutput{"stamp"});
        (void)midi->manager().output.send(nv::midi::out::ClockSwitch{true});
        // Tempo updates keep arriving as they do from deck processing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
        while (std::chrono::steady_clock::now() < end) {
            (void)nv::midi::try_send_output(midi->manager(), nv::msg::midi_out::Tempo{120.0});
            std::this_thread::sleep_for(20ms);
        }
        midi.reset();  // stops and joins the worker

        std::vector<double> dev;
        const auto& at = host->stamps->at;
        for (std::size_t i = 2; i < at.size(); ++i)
            dev.push_back(std::fabs(std::chrono::duration<double, std::micro>(at[i] - at[i - 1]).count() - 20833.333));
        std::sort(dev.begin(), dev.end());
        if (dev.empty()) continue;
        state.counters["pulses"] = static_cast<double>(at.size());
        state.counters["p99_jitter_us"] = dev[dev.size() * 99 / 100];
        state.counters["max_jitter_us"] = dev.back();
    }
}
BENCHMARK(BM_MidiClockJitter)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
