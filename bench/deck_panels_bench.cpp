// UI-thread cost of the deck panels without drawing a frame: one refresh of six decks' rows
// (timecode, beat, tempo, progress) with six live strips, bindings and layout polish included;
// and building six strips, as a deck-count change does. Then one refresh drawn in a shown window
// (1400 x 1000): /0 the strips as they are, /1 with each strip's fill as one rectangle under
// everything, as the strips drew it before they left out what their badge, overview and waveform
// cover. Offscreen that is Qt Quick's software adaptation; on an X server without a GPU, Mesa's
// llvmpipe:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/deck_panels_bench --benchmark_filter=Draw
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <cstdio>
#include <memory>
#include <vector>

#include "controller/app_bridge.h"
#include "controller/deck_state.h"
#include "qt_bench_main.h"
#include "ui_setup.h"

namespace {

using nv::controller::AppBridge;

constexpr const char* kStack = R"(
import QtQuick
import Nembra.Ui
Item {
    id: root
    property var bridge: null
    property int count: 0
    width: 1400
    height: 1000
    Repeater {
        model: root.count
        DeckPanelB {
            required property int index
            y: index * 165
            width: 1400
            height: 160
            bridge: root.bridge
            deck_number: index + 1
        }
    }
}
)";

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
    out.push_back(item);
    for (auto* child : item->childItems()) collect(child, out);
}

// Polishes every item of the tree, as the window would before its next frame.
void polish(QQuickItem* root) {
    std::vector<QQuickItem*> items;
    collect(root, items);
    for (auto* item : items) item->ensurePolished();
}

struct Stack {
    QQmlEngine engine;
    AppBridge bridge;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    Stack() {
        nv::ui::prepare_engine(engine);
        bridge.init_deck_models();
        bridge.set_deck_count(6);
        bridge.set_filter_choices({QStringLiteral("192.168.0.21"), QStringLiteral("Local")});
        QQmlComponent component(&engine);
        component.setData(kStack, QUrl(QStringLiteral("qrc:/bench/Stack.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::abort();
        }
        root->setProperty("bridge", QVariant::fromValue(&bridge));
        root->setParentItem(window.contentItem());
        for (int row = 0; row < 6; ++row) {
            auto* d = bridge.deck(row);
            d->set_title(QStringLiteral("Track %1").arg(row + 1));
            d->set_artist(QStringLiteral("Artist"));
            d->set_setlist_time(QStringLiteral("00:41:30:00"));
        }
    }
    ~Stack() { root.reset(); }

    void set_count(int n) {
        root->setProperty("count", n);
        polish(root.get());
    }

    // Each strip's fill as one rectangle the size of the strip.
    void fill_whole_strips() {
        std::vector<QQuickItem*> items;
        collect(root.get(), items);
        for (auto* item : items) {
            if (item->objectName() != QStringLiteral("background")) continue;
            auto* strip = item->parentItem();
            strip->setProperty("background_strips", QVariantList{QVariantMap{{QStringLiteral("x"), 0},
                                                                             {QStringLiteral("y"), 0},
                                                                             {QStringLiteral("width"), strip->width()},
                                                                             {QStringLiteral("height"), strip->height()}}});
        }
        polish(root.get());
    }
};

// Stacks are never destroyed: their windows and engines must not outlive the application, which
// goes before static objects do (the program crashed on its way out).
Stack& stack() {
    static Stack& s = *new Stack;
    return s;
}

QString timecode(int frame) {
    return QStringLiteral("00:%1:%2:%3")
        .arg(frame / 1800 % 60, 2, 10, QLatin1Char('0'))
        .arg(frame / 30 % 60, 2, 10, QLatin1Char('0'))
        .arg(frame % 30, 2, 10, QLatin1Char('0'));
}

void BM_RefreshSixDeckRows(benchmark::State& state) {
    auto& s = stack();
    s.set_count(6);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int row = 0; row < 6; ++row) {
            auto* d = s.bridge.deck(row);
            d->set_timecode(timecode(frame + row * 97));
            d->set_beat(frame / 15 % 4 + 1);
            d->set_bpm(120.0 + (frame % 100) * 0.01);
            d->set_progress((frame % 3000) / 3000.0);
        }
        polish(s.root.get());
    }
}
BENCHMARK(BM_RefreshSixDeckRows)->Unit(benchmark::kMicrosecond);

void BM_BuildSixStrips(benchmark::State& state) {
    auto& s = stack();
    for (auto _ : state) {
        state.PauseTiming();
        s.set_count(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        s.set_count(6);
    }
}
BENCHMARK(BM_BuildSixStrips)->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Time is one refresh written and its frame swapped; cpu_ms_per_frame counts the whole process
// (the software rasteriser's threads too).
void BM_DrawSixStrips(benchmark::State& state) {
    static Stack& shipped = *new Stack;
    static Stack& whole = *new Stack;
    auto& s = state.range(0) == 0 ? shipped : whole;
    s.window.resize(1400, 1000);
    s.window.show();
    s.set_count(6);
    if (state.range(0) == 1) s.fill_whole_strips();
    bool swapped = false;
    const auto connection = QObject::connect(&s.window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    auto draw = [&](int frame) {
        for (int row = 0; row < 6; ++row) {
            auto* d = s.bridge.deck(row);
            d->set_timecode(timecode(frame + row * 97));
            d->set_beat(frame / 15 % 4 + 1);
            d->set_progress((frame % 3000) / 3000.0);
        }
        swapped = false;
        s.window.update();
        QElapsedTimer waited;
        waited.start();
        while (!swapped && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    int frame = 0;
    for (int i = 0; i < 10; ++i) draw(++frame);
    const double cpu0 = process_cpu_seconds();
    for (auto _ : state) draw(++frame);
    state.counters["cpu_ms_per_frame"] = (process_cpu_seconds() - cpu0) * 1000.0 / static_cast<double>(state.iterations());
    QObject::disconnect(connection);
    s.window.hide();
}
BENCHMARK(BM_DrawSixStrips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
