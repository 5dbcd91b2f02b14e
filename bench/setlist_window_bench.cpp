// The Set List window at 2,000 and 10,000 entries: its first frame (window made, rows filled,
// drawn), the memory it takes over an empty window, one title edit (the setlist's lock held, the
// refill, the rows notified) and Sort. Run offscreen: build/bench/setlist_window_bench.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <algorithm>
#include <atomic>
#include <thread>

#include "app/shell/cue_list_filter.h"
#include "app/shell/setlist_actions.h"
#include "app/shell/windows/setlist_window.h"
#include "controller/setlist_row_model.h"
#include "qt_bench_main.h"
#include "ui_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
using nv::controller::SetlistRowModel;

double rss_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

QQmlEngine& engine() {
    static QQmlEngine* e = [] {
        auto* engine = new QQmlEngine;
        nv::ui::prepare_engine(*engine);
        return engine;
    }();
    return *e;
}

std::unique_ptr<QQuickWindow> make_window() {
    QQmlComponent c(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/setlist/SetlistWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(c.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        std::abort();
    }
    window->setProperty("rows", QVariant::fromValue<QObject*>(new SetlistRowModel(window)));
    return std::unique_ptr<QQuickWindow>(window);
}

std::shared_ptr<nv::project::SharedSetlist> make_setlist(int n) {
    auto setlist = std::make_shared<nv::project::SharedSetlist>();
    std::mt19937 random(7);
    for (int i = 0; i < n; ++i) {
        setlist->manager.titles.push_back("Artist " + std::to_string(i % 97) + " - Track " + std::to_string(i));
        setlist->manager.times.push_back(static_cast<double>(random() % 36'000));
    }
    return setlist;
}

struct Harness {
    std::unique_ptr<QQuickWindow> window = make_window();
    nv::shell::CueListFilter filter;
    nv::shell::SetlistActionPorts ports;
    double refill_ms = 0;

    explicit Harness(int n) {
        ports.setlist = make_setlist(n);
        ports.frame_rate = [] { return 25.0; };
        ports.show_rows = [this](const std::vector<nv::project::SetlistRow>& rows) {
            const auto start = Clock::now();
            nv::shell::show_setlist_rows(window.get(), rows, filter);
            refill_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
    }
    SetlistRowModel* model() const { return qobject_cast<SetlistRowModel*>(window->property("rows").value<QObject*>()); }
};

void BM_SetlistWindowFirstFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // A first window compiles the QML; the memory is measured over an empty, drawn window.
    {
        Harness warm(0);
        warm.window->show();
        (void)warm.window->grabWindow();
    }
    Harness empty(0);
    empty.window->resize(900, 700);
    empty.window->show();
    (void)empty.window->grabWindow();
    const double baseline = rss_mb();
    double added_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto setlist = make_setlist(n);
        state.ResumeTiming();
        Harness h(0);
        h.ports.setlist = setlist;
        h.window->resize(900, 700);
        nv::shell::show_setlist(h.ports);
        h.window->show();
        const QImage frame = h.window->grabWindow();
        state.PauseTiming();
        if (frame.isNull() || h.model()->count() != n) state.SkipWithError("no frame or rows lost");
        added_mb = std::max(added_mb, rss_mb() - baseline);
        state.ResumeTiming();
    }
    state.counters["entries"] = n;
    state.counters["rss_over_empty_window_MB"] = added_mb;
}
BENCHMARK(BM_SetlistWindowFirstFrame)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

// The lock's holders are measured from outside, as the bus dispatcher sees them: a thread that
// keeps taking the lock records how long it had to wait each time it found it held.
class LockWatch {
public:
    explicit LockWatch(std::mutex& m) : m_(m), thread_([this](std::stop_token stop) { run(stop); }) {}
    // The waits longer than 5 us, in ms, sorted; the watch stops first.
    std::vector<double> waits() {
        thread_.request_stop();
        thread_.join();
        std::sort(waits_.begin(), waits_.end());
        return waits_;
    }

private:
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto start = Clock::now();
            { std::lock_guard lock(m_); }
            const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (waited > 0.005) waits_.push_back(waited);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    std::mutex& m_;
    std::vector<double> waits_;
    std::jthread thread_;
};

void BM_SetlistTitleEdit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Harness h(n);
    h.window->resize(900, 700);
    nv::shell::show_setlist(h.ports);
    h.window->show();
    (void)h.window->grabWindow();
    int notified = 0;
    QObject::connect(h.model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        notified += b.row() - a.row() + 1;
    });
    const int row = n / 2;
    double refill_ms = 0, total_ms = 0;
    int edits = 0;
    LockWatch watch(h.ports.setlist->lock);
    for (auto _ : state) {
        const std::string was = h.ports.setlist->manager.titles[static_cast<std::size_t>(row)];
        const auto start = Clock::now();
        nv::shell::rename_setlist_row(h.ports, row, was, "Edited " + std::to_string(edits));
        total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        refill_ms += h.refill_ms;
        ++edits;
    }
    state.counters["entries"] = n;
    const auto waits = watch.waits();
    const auto at = [&](double q) { return waits.empty() ? 0.0 : waits[std::size_t(q * double(waits.size() - 1))]; };
    state.counters["lock_wait_median_ms"] = at(0.5);
    state.counters["lock_wait_p99_ms"] = at(0.99);
    state.counters["rows_built_ms"] = (total_ms - refill_ms) / std::max(1, edits);
    state.counters["refill_ms"] = refill_ms / std::max(1, edits);
    state.counters["rows_notified_per_edit"] = static_cast<double>(notified) / std::max(1, edits);
}
BENCHMARK(BM_SetlistTitleEdit)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SetlistSort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Harness h(n);
    h.window->resize(900, 700);
    nv::shell::show_setlist(h.ports);
    h.window->show();
    std::mt19937 random(11);
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::lock_guard lock(h.ports.setlist->lock);
            for (auto& t : h.ports.setlist->manager.times) t = static_cast<double>(random() % 36'000);
        }
        state.ResumeTiming();
        nv::shell::sort_setlist(h.ports);
    }
    state.counters["entries"] = n;
}
BENCHMARK(BM_SetlistSort)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
