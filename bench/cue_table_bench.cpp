// The cue table over 2,000 cues: building it (the rows within reach of the view are built, the
// rest as they scroll in), the memory it takes, and the refill after an edit that changes one row.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <cstdio>
#include <memory>

#include "controller/app_bridge.h"
#include "controller/cue_row_model.h"
#include "process_rss.h"
#include "qt_bench_main.h"
#include "ui_setup.h"

namespace {

using nv::controller::CueList;
using nv::controller::CueRow;
using nv::controller::CueRowModel;

constexpr int kRows = 2000;

CueList make_cues(int n) {
    CueList cues;
    cues.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cues.push_back(
            CueRow{QStringLiteral("Night Drive"), QStringLiteral("Cue %1").arg(i),
                   QStringLiteral("00:%1:%2:00").arg(i / 60 % 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')), i,
                   static_cast<double>(i), i % 3 == 0, QString::number(i * 4 + 1) + QStringLiteral(".00")});
    }
    return cues;
}

using nv::bench::rss_mb;

QQmlEngine& engine() {
    static QQmlEngine* e = [] {
        auto* engine = new QQmlEngine;
        nv::ui::prepare_engine(*engine);
        return engine;
    }();
    return *e;
}

// What the window's next frame would do: place the rows and build those within reach.
void lay_out(QObject& table) {
    auto* list = table.findChild<QObject*>(QStringLiteral("list"));
    QMetaObject::invokeMethod(list, "forceLayout");
}

std::unique_ptr<QQuickItem> make_table(CueRowModel& model) {
    QQmlComponent c(&engine());
    c.setData("import QtQuick\nimport Nembra.Ui\nCueTable { width: 1000; height: 600; selectable: true }", QUrl());
    auto* obj = c.createWithInitialProperties({{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&model)}});
    if (!obj) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        std::abort();
    }
    lay_out(*obj);
    return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(obj));
}

int row_count(QQuickItem& table) { return table.property("row_count").toInt(); }

int built_rows(QQuickItem& table) {
    auto* list = table.findChild<QQuickItem*>(QStringLiteral("list"));
    int n = 0;
    for (auto* item : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (item->property("label_text").isValid()) ++n;
    return n;
}

// Lets a shown window run its frames for a while: the list builds its cache rows between frames.
void run_frames(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void BM_CueTableBuild(benchmark::State& state) {
    CueRowModel model;
    model.set_rows(make_cues(kRows));
    QQuickWindow window;
    window.resize(1000, 600);
    window.show();
    // A small table first, so the measured ones do not pay for compiling the QML, and the memory
    // of a first table of 2,000 cues in a shown window is measured against that.
    CueRowModel small;
    small.set_rows(make_cues(3));
    make_table(small).reset();
    run_frames(100);
    const double baseline = rss_mb();
    auto first = make_table(model);
    first->setParentItem(window.contentItem());
    run_frames(500);
    const double added_mb = rss_mb() - baseline;
    const int built = built_rows(*first);
    first.reset();
    run_frames(100);
    for (auto _ : state) {
        auto table = make_table(model);
        state.PauseTiming();
        if (row_count(*table) != kRows) {
            state.SkipWithError("the table does not count every cue");
            break;
        }
        table.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["cues"] = kRows;
    state.counters["rows_built_in_window"] = built;
    state.counters["rss_added_MB"] = added_mb;
}
BENCHMARK(BM_CueTableBuild)->Unit(benchmark::kMillisecond)->Iterations(20);

// A host's refill after one edit: the same 2,000 cues with one label changed.
void BM_CueTableRefillOneRow(benchmark::State& state) {
    CueRowModel model;
    CueList cues = make_cues(kRows);
    model.set_rows(cues);
    auto table = make_table(model);
    int n = 0;
    for (auto _ : state) {
        cues[1000].label = QStringLiteral("Edited %1").arg(++n);
        model.set_rows(cues);
        lay_out(*table);
    }
    if (row_count(*table) != kRows) state.SkipWithError("rows lost");
}
BENCHMARK(BM_CueTableRefillOneRow)->Unit(benchmark::kMicrosecond);

// A refill after a cue was recorded among 10,000 (and the next after it was deleted again), as
// the decks' and windows' rows are refilled while cues are recorded: one row inserted or removed,
// none of the others told of a change.
void BM_CueTableRecordedAmongThousands(benchmark::State& state) {
    CueRowModel model;
    const CueList cues = make_cues(10000);
    CueList recorded = cues;
    recorded.insert(recorded.begin() + 5000, CueRow{QStringLiteral("Night Drive"), QStringLiteral("Rec"),
                                                    QStringLiteral("00:00:00:00"), 20000, 4999.5, false,
                                                    QStringLiteral("1.00")});
    model.set_rows(cues);
    auto table = make_table(model);
    long changed = 0, inserted = 0, refills = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](auto&, int first, int last) { inserted += last - first + 1; });
    for (auto _ : state) {
        model.set_rows(++refills % 2 ? recorded : cues);
        lay_out(*table);
    }
    state.counters["rows_told_changed_per_refill"] = static_cast<double>(changed) / static_cast<double>(refills);
    state.counters["rows_inserted_per_refill"] = static_cast<double>(inserted) / static_cast<double>(refills);
}
BENCHMARK(BM_CueTableRecordedAmongThousands)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
