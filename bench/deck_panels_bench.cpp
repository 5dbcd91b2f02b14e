// UI-thread cost of the deck panels without drawing a frame: one refresh of six decks' rows
// (timecode, beat, tempo, progress) with six live strips, bindings and layout polish included;
// and building six strips, as a deck-count change does.
#include <benchmark/benchmark.h>

#include <QByteArray>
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
};

Stack& stack() {
    static Stack s;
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

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
