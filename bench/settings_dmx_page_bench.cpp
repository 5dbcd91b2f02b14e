// The Settings window's DMX page in its shell, offscreen and without drawing: building and laying
// out a fresh page, one keystroke in a number field, one that the bound leaves equal to the form,
// and the resident memory after 200 visits of the tab.
#include <benchmark/benchmark.h>

#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <functional>
#include <memory>

#include "process_rss.h"
#include "qt_bench_main.h"
#include "ui_setup.h"

namespace {

constexpr const char* kShell = R"qml(
import QtQuick
import Nembra.Ui
SettingsShell {
    property int form_changes: 0
    width: 624
    height: 504
    animate: false
    interface_labels: ["127.0.0.1 (lo)", "10.77.0.1 (dummy0)"]
    interface_addresses: ["127.0.0.1", "10.77.0.1"]
    form: ({ artnet_enabled: false, artnet_control_enabled: true, sacn_control_enabled: false,
             artnet_bind_address: "", artnet_listen_address: "127.0.0.1", sacn_listen_address: "",
             artnet_bind_address_index: -1, artnet_listen_address_index: 0, sacn_listen_address_index: -1,
             artnet_control_subnet: "0", artnet_control_universe: "1", artnet_control_channel: "5",
             sacn_universe: "7", sacn_channel: "10" })
    onFormChanged: form_changes += 1
}
)qml";

QQuickItem* find(QQuickItem* at, const QString& name) {
    if (at->objectName() == name) return at;
    for (auto* child : at->childItems())
        if (auto* found = find(child, name)) return found;
    return nullptr;
}

void polish(QQuickItem* at) {
    at->ensurePolished();
    for (auto* child : at->childItems()) polish(child);
}

struct Page {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> shell;

    Page() {
        nv::ui::prepare_engine(engine);
        QQmlComponent component(&engine);
        component.setData(kShell, QUrl(QStringLiteral("qrc:/bench/DmxShell.qml")));
        shell.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!shell) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::abort();
        }
        shell->setParentItem(window.contentItem());
    }
    ~Page() { shell.reset(); }

    void visit(int page) {
        shell->setProperty("current_page", page);
        polish(shell.get());
    }
    void release() {
        visit(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QQuickItem* field(const char* name) const { return find(shell.get(), QString::fromLatin1(name)); }
    // What a keystroke does: the field's text changes, then its edited event runs.
    void type(QQuickItem* f, const QString& text) {
        f->setProperty("text", text);
        QMetaObject::invokeMethod(f, "textEdited");
    }
};

Page& page() {
    static Page* p = new Page;
    return *p;
}

void BM_BuildAndLayOut(benchmark::State& state) {
    auto& p = page();
    for (auto _ : state) {
        state.PauseTiming();
        p.release();
        state.ResumeTiming();
        p.visit(6);
    }
}
BENCHMARK(BM_BuildAndLayOut)->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
    auto& p = page();
    p.visit(6);
    QQuickItem* f = p.field("number_artnet_control_channel");
    int n = 0;
    for (auto _ : state) p.type(f, QString::number(10 + (++n % 2)));
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// A digit behind "511": held to the bound, the form stays equal and nothing is notified.
void BM_KeystrokeLeavingTheFormEqual(benchmark::State& state) {
    auto& p = page();
    p.visit(6);
    QQuickItem* f = p.field("number_artnet_control_channel");
    p.type(f, QStringLiteral("511"));
    const int before = p.shell->property("form_changes").toInt();
    for (auto _ : state) p.type(f, QStringLiteral("5110"));
    state.counters["form_changes"] = p.shell->property("form_changes").toInt() - before;
}
BENCHMARK(BM_KeystrokeLeavingTheFormEqual)->Unit(benchmark::kMicrosecond);

void BM_TwoHundredVisits(benchmark::State& state) {
    auto& p = page();
    for (int i = 0; i < 20; ++i) {
        p.visit(6);
        p.release();
    }
    double grown = 0;
    for (auto _ : state) {
        const double before = nv::bench::rss_mb();
        for (int i = 0; i < 200; ++i) {
            p.visit(6);
            p.release();
        }
        grown = nv::bench::rss_mb() - before;
    }
    state.counters["rss_growth_mb"] = grown;
}
BENCHMARK(BM_TwoHundredVisits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
