#pragma once

// main() of the benchmarks that build QML: an application with the QML types known (offscreen
// unless asked to draw on the display) and the program's drawing road, then the benchmarks.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "app/shell/render_choice.h"
#include "controller/app_bridge.h"

namespace nv::bench {

inline int run_qt_benchmarks(int argc, char** argv, bool offscreen = true) {
    if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    (void)shell::choose_render_road();
    controller::register_qml_types();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace nv::bench
