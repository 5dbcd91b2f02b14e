// The card helper's service against tests/tools/fake_video_out (NEMBRA_VIDEO_OUT_HELPER, else the
// build tree's copy). Targets: start to Hello p50 under 10 ms; restart (the run's end seen to the
// next Started, back-off excluded) under 50 ms; 1920 x 1080 BGRA frames through the input queue
// and the pipe at 120 a second or more; the writer under half a core at 60 frames a second; a
// stop in order under 100 ms. Also the peak memory of decoding one large control message of
// `[0,0,...]` (peak_per_mib: growth of the peak resident size per MiB of message).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "waveform/video_out/framing.h"
#include "waveform/video_out/from_helper.h"
#include "waveform/video_out/run.h"
#include "waveform/video_out/video_out.h"

namespace vo = nv::waveform::video_out;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::filesystem::path helper() {
    if (const char* given = std::getenv("NEMBRA_VIDEO_OUT_HELPER")) return given;
    return nv::platform::executable_dir() / "../tests/waveform/fake_video_out";
}

// Waits for a condition on the shared state, woken by its change callback.
class Watch {
public:
    explicit Watch(vo::VideoOutShared& shared) {
        shared.set_on_change([this] {
            std::lock_guard lock(mutex_);
            ++changes_;
            cv_.notify_all();
        });
    }
    template <typename F>
    bool wait(F done, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            lock.unlock();
            const bool ok = done();
            lock.lock();
            return ok;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int changes_ = 0;
};

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

vo::InputBuffer bgra_frame(double time) {
    static const std::vector<std::byte> pixels(1920 * 1080 * 4, std::byte{0x7f});
    vo::InputBuffer buffer;
    buffer.reserve(pixels.size() + 32);
    (void)vo::write_framed_message(buffer, vo::kTagFrame, vo::encode_frame_header({1920, 1080, 2, time}), pixels);
    return buffer;
}

std::unique_ptr<vo::HelperRun> start_run(const std::shared_ptr<vo::VideoOutShared>& shared) {
    auto run = vo::HelperRun::start(helper(), 1, shared, [](vo::HelperEvent) {});
    if (!run) {
        std::fprintf(stderr, "%s\n", run.error().c_str());
        std::exit(1);
    }
    return std::move(*run);
}

void BM_StartToHello(benchmark::State& state) {
    ::unsetenv("FAKE_VIDEO_OUT_LOG");
    for (auto _ : state) {
        auto shared = std::make_shared<vo::VideoOutShared>();
        Watch watch(*shared);
        const auto t0 = Clock::now();
        auto run = start_run(shared);
        if (!watch.wait([&] { return !shared->backends.snapshot().empty(); })) state.SkipWithError("no Hello");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        run.reset();
    }
}
BENCHMARK(BM_StartToHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_StopInOrder(benchmark::State& state) {
    for (auto _ : state) {
        auto shared = std::make_shared<vo::VideoOutShared>();
        Watch watch(*shared);
        auto run = start_run(shared);
        watch.wait([&] { return !shared->backends.snapshot().empty(); });
        const auto t0 = Clock::now();
        run->stop_in_order(3000ms);
        run.reset();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}
BENCHMARK(BM_StopInOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A helper that plays for 50 ms and exits; each iteration is one restart after the 1 s back-off,
// which is taken off the time measured.
void BM_Restart(benchmark::State& state) {
    ::setenv("FAKE_VIDEO_OUT_EXIT_AFTER_MS", "50", 1);
    for (auto _ : state) {
        vo::SupervisorOptions options;
        options.locate_helper = [] { return helper(); };
        auto out = vo::VideoOut::start(options);
        auto& shared = *out->shared();
        Clock::time_point restarting{}, playing_again{};
        int played = 0;
        std::mutex mutex;
        std::condition_variable cv;
        shared.set_on_change([&] {
            const auto now = Clock::now();
            const auto s = shared.status.snapshot();
            std::lock_guard lock(mutex);
            if (std::holds_alternative<vo::status::Restarting>(s) && played == 1) restarting = now;
            if (std::holds_alternative<vo::status::Playing>(s) && ++played == 2) playing_again = now;
            cv.notify_all();
        });
        out->send_command(vo::command::Configure{vo::VideoOutConfig{"fake", "card-1", "720p50", false, false, false}});
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, 10s, [&] { return played >= 2; })) state.SkipWithError("no restart");
        state.SetIterationTime(std::chrono::duration<double>(playing_again - restarting - 1s).count());
        lock.unlock();
        out->shutdown();
    }
    ::unsetenv("FAKE_VIDEO_OUT_EXIT_AFTER_MS");
}
BENCHMARK(BM_Restart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FramesThroughQueueAndPipe(benchmark::State& state) {
    auto shared = std::make_shared<vo::VideoOutShared>();
    auto run = start_run(shared);
    const auto frame = bgra_frame(0);
    for (auto _ : state) {
        auto copy = frame;  // the producer's own buffer per frame
        if (!run->input().send(std::move(copy))) state.SkipWithError("helper gone");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_FramesThroughQueueAndPipe)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Frames queued at 60 a second for 3 s; the process's CPU time apart from this thread is the
// writer's (the reader and the logger sleep).
void BM_WriterAt60Fps(benchmark::State& state) {
    auto shared = std::make_shared<vo::VideoOutShared>();
    auto run = start_run(shared);
    for (auto _ : state) {
        const double process0 = cpu_seconds(RUSAGE_SELF), self0 = cpu_seconds(RUSAGE_THREAD);
        const auto t0 = Clock::now();
        auto next = t0;
        for (int i = 0; i < 180; ++i) {
            (void)run->input().try_send(bgra_frame(i / 60.0));
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double others = (cpu_seconds(RUSAGE_SELF) - process0) - (cpu_seconds(RUSAGE_THREAD) - self0);
        state.counters["writer_core_share"] = others / wall;
    }
}
BENCHMARK(BM_WriterAt60Fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// range(0): the message's size in MiB.
void BM_DecodeLargeMessage(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    std::string message = "{\"type\":\"devices\",\"devices\":[0";
    message.reserve(size);
    while (message.size() + 4 < size) message += ",0";
    message += "]}";
    double worst = 0;
    for (auto _ : state) {
        nv::platform::reset_peak_resident();
        const auto before = nv::platform::resident_size().now_kib;
        benchmark::DoNotOptimize(vo::decode_from_helper(message));
        const double grew = static_cast<double>(nv::platform::resident_size().peak_kib - before) / 1024.0;
        worst = std::max(worst, grew / static_cast<double>(state.range(0)));
    }
    state.counters["peak_per_mib"] = worst;
}
BENCHMARK(BM_DecodeLargeMessage)->Arg(4)->Arg(32)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
