// The Chat window offscreen, wired as the program wires it, over 10,000 rows: one received row
// (the UI thread's share up to the list's new layout at the bottom), the history that follows a
// send (10,001 rows, only the last inserted), showing the hidden window until its first frame,
// and the memory the rows and the shown list add above an empty window.
#include <benchmark/benchmark.h>

#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

#include "app/shell/windows/chat_window.h"
#include "controller/chat_row_model.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "window_bench.h"

namespace {

using namespace nv;
using bench::wait_frame;

constexpr int kRows = 10'000;

web::ChatMessage message(int i) {
    // Every tenth message long enough to wrap.
    std::string text = "message " + std::to_string(i);
    if (i % 10 == 0) text += " that goes on for a while, long enough to need a second line in the chat window";
    return web::ChatMessage{"sender " + std::to_string(i % 7), std::move(text), "2026-12-19 10:00:00",
                            web::ChatRgb{0x66, 0xd9, 0xe8}};
}

struct Program {
    QQmlEngine engine;
    std::unique_ptr<shell::WindowSet> set;
    shell::WiringPorts ports;
    std::shared_ptr<web::ChatWindowPort> port;
    std::vector<web::ChatMessage> history;
    double empty_mb = 0, full_mb = 0;

    Program() {
        set = bench::load_windows(engine);
        ports.deck.state = std::make_shared<app::SharedState>();
        shell::wire_chat_window(*set, ports);
        port = shell::chat_window_port(*set);
        // An empty window shown once, then the rows.
        window()->show();
        wait_frame(window());
        empty_mb = bench::rss_mb();
        for (int i = 0; i < kRows; ++i) history.push_back(message(i));
        port->replace_rows(history);
        settle();
        full_mb = bench::rss_mb();
        window()->hide();
        QCoreApplication::processEvents();
    }
    QQuickWindow* window() const { return set->window(shell::WindowId::Chat); }
    controller::ChatRowModel* rows() const {
        return qobject_cast<controller::ChatRowModel*>(window()->property("messages").value<QObject*>());
    }
    // The list moves to its newest row on the next pass of the event loop, then draws.
    void settle() {
        QCoreApplication::processEvents();
        window()->requestUpdate();
        wait_frame(window());
    }
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

void show(Program& p) {
    p.window()->show();
    p.settle();
}

// A received row: the model's insert, the list's bindings and its move to the bottom.
void BM_ReceivedRow(benchmark::State& state) {
    auto& p = program();
    show(p);
    int n = kRows;
    for (auto _ : state) {
        p.port->append_row(message(n++));
        QCoreApplication::processEvents();
        state.PauseTiming();
        p.window()->requestUpdate();
        wait_frame(p.window());
        state.ResumeTiming();
    }
    state.counters["rows"] = p.rows()->count();
    p.port->replace_rows(p.history);
    p.settle();
    p.window()->hide();
}
BENCHMARK(BM_ReceivedRow)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The history after a send: 10,000 rows compared, the sent one inserted, the list to the bottom.
void BM_ReplaceAfterSend(benchmark::State& state) {
    auto& p = program();
    show(p);
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = p.history;
        rows.push_back(message(kRows));
        state.ResumeTiming();
        p.port->replace_rows(std::move(rows));
        QCoreApplication::processEvents();
        state.PauseTiming();
        p.port->replace_rows(p.history);  // back to 10,000 for the next round
        p.settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = p.rows()->count();
    p.window()->hide();
}
BENCHMARK(BM_ReplaceAfterSend)->Unit(benchmark::kMillisecond)->Iterations(30);

// Showing the hidden window until its first frame, its 10,000 rows new since it was last shown
// (the list builds its rows afresh).
void BM_ShowWindow(benchmark::State& state) {
    auto& p = program();
    auto other = p.history;
    other.erase(other.begin());
    other.push_back(message(kRows));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.port->replace_rows(++n % 2 ? other : p.history);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        p.window()->show();
        if (!wait_frame(p.window())) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        p.window()->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = p.rows()->count();
    state.counters["rows_above_empty_MB"] = p.full_mb - p.empty_mb;
}
BENCHMARK(BM_ShowWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
