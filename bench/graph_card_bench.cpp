// Node cards of the Script Editor's Graph tab, offscreen: building and laying out a card body with
// 30 argument rows, and one keystroke in a value field of a 500-node graph wired as the program
// wires it (the field's edit, the node editor's new rows and code, the Code tab's colouring; then
// the frame). Run: build/bench/graph_card_bench.
// Before Qt, whose "emit" keyword macro would rename the console slot's member.
#include "script_editor_program.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <memory>
#include <vector>

#include "controller/node_graph_models.h"
#include "qt_bench_main.h"

namespace {

using namespace nv;
using bench::wait_frame;

constexpr const char* kCard = R"qml(
import QtQuick
import Nembra.Ui
NodeListEditor {
    title: "sendOSC"
    card_width: 320
    card_height: 680
    editable: true
    can_add_argument: true
    header_pin_left: true
    header_pin_right: true
    arguments: card_arguments
}
)qml";

void polish(QQuickItem* at) {
    at->ensurePolished();
    for (auto* child : at->childItems()) polish(child);
}

QQuickItem* find(QQuickItem* at, const QString& name) {
    if (at->objectName() == name) return at;
    for (auto* child : at->childItems())
        if (auto* found = find(child, name)) return found;
    return nullptr;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A call's 30 arguments of the usual kinds: texts with their toggle, numbers, removable extras.
std::shared_ptr<node_editor::ValueModel> thirty_arguments() {
    std::vector<node_editor::ValueRow> rows;
    for (int i = 0; i < 30; ++i) {
        node_editor::ValueRow r;
        r.name = "arg" + std::to_string(i + 1);
        r.value = i % 3 == 0 ? "/show/cue/" + std::to_string(i) : std::to_string(i * 2.5);
        r.quote = i % 3 == 0 ? "\"" : "";
        r.value_editable = true;
        r.quotable = true;
        r.removable = i >= 2;
        rows.push_back(std::move(r));
    }
    return std::make_shared<node_editor::ValueModel>(std::move(rows));
}

// Building and laying out the body of one card with 30 argument rows.
void BM_CardWith30ArgumentRows(benchmark::State& state) {
    QQmlEngine engine;
    ui::prepare_engine(engine);
    QQuickWindow window;
    controller::ValueRowModel arguments(thirty_arguments(), nullptr);
    engine.rootContext()->setContextProperty("card_arguments", &arguments);
    QQmlComponent component(&engine);
    component.setData(kCard, QUrl(QStringLiteral("qrc:/bench/Card.qml")));
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem*>(component.create()));
        if (!card) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        card->setParentItem(window.contentItem());
        polish(card.get());
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) * 1e-9);
        if (!find(card.get(), "argument_row_29")) state.SkipWithError("no 30th row");
        card.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_CardWith30ArgumentRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The Global Script as 500 OSC calls under one event: 501 cards, 500 flow wires.
std::string five_hundred_nodes() {
    std::string s = "function onBeat(deck, beat, bpm)\n";
    for (int i = 0; i < 500; ++i) s += "sendOSC(\"/show/cue/" + std::to_string(i) + "\", " + std::to_string(i) + ")\n";
    return s + "end\n";
}

// One typed character in the first call's value field and, separately, the frame after it.
void BM_KeystrokeIn500NodeGraph(benchmark::State& state) {
    bench::ScriptEditorProgram p(five_hundred_nodes());
    QQuickWindow* w = p.window();
    w->resize(1200, 800);
    p.open();
    QMetaObject::invokeMethod(w->findChild<QObject*>("graph_tab"), "clicked");
    wait_frame(w);
    polish(w->contentItem());
    QQuickItem* card = find(w->contentItem(), QStringLiteral("node_card_2"));
    QQuickItem* row = card ? find(card, QStringLiteral("argument_row_1")) : nullptr;
    QQuickItem* input = row ? find(row, QStringLiteral("field_input")) : nullptr;
    if (!input) {
        state.SkipWithError("no value field on the first call's card");
        return;
    }
    const std::string before = p.editor->window->script_code();
    const int length = input->property("text").toString().size();
    QMetaObject::invokeMethod(input, "insert", Q_ARG(int, length), Q_ARG(QString, QStringLiteral("7")));
    const bool followed = p.editor->window->script_code() != before;
    QMetaObject::invokeMethod(input, "remove", Q_ARG(int, length), Q_ARG(int, length + 1));
    if (!followed) {
        state.SkipWithError("the code does not follow the field");
        return;
    }
    std::vector<double> key_ms, frame_ms;
    QElapsedTimer t;
    int i = 0;
    for (auto _ : state) {
        const int end = input->property("text").toString().size();
        t.start();
        // Typed, then taken back, so every step changes the code by one character.
        if (i++ % 2 == 0)
            QMetaObject::invokeMethod(input, "insert", Q_ARG(int, end), Q_ARG(QString, QStringLiteral("7")));
        else
            QMetaObject::invokeMethod(input, "remove", Q_ARG(int, end - 1), Q_ARG(int, end));
        polish(card);
        const double key = static_cast<double>(t.nsecsElapsed()) * 1e-6;
        w->requestUpdate();
        wait_frame(w);
        key_ms.push_back(key);
        frame_ms.push_back(static_cast<double>(t.nsecsElapsed()) * 1e-6);
        state.SetIterationTime(key * 1e-3);
    }
    state.counters["key_p99_ms"] = percentile(key_ms, 0.99);
    state.counters["with_frame_p99_ms"] = percentile(frame_ms, 0.99);
    state.counters["cards"] = static_cast<double>(p.editor->node_editor->session.node_rows.count());
    // The share of the Code tab: the same text put into it again, as each edit does.
    const std::string code = p.editor->window->script_code();
    std::vector<double> code_tab_ms;
    for (int k = 0; k < 10; ++k) {
        t.start();
        p.editor->window->set_editor_text(k % 2 ? code : code + " ");
        code_tab_ms.push_back(static_cast<double>(t.nsecsElapsed()) * 1e-6);
    }
    state.counters["code_tab_text_ms"] = percentile(code_tab_ms, 0.5);
    state.counters["code_bytes"] = static_cast<double>(code.size());
}
BENCHMARK(BM_KeystrokeIn500NodeGraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) { return nv::bench::run_qt_benchmarks(argc, argv); }
