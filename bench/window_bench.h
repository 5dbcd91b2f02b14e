#pragma once
// What the benchmarks of the program's windows share: the windows loaded as the program loads
// them, and waiting for a window's next frame.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shell/window_set.h"
#include "ui_setup.h"

namespace nv::bench {

// Every window of the program, in an engine prepared as the program prepares it; aborts when a
// window cannot be loaded.
inline std::unique_ptr<shell::WindowSet> load_windows(QQmlEngine& engine) {
    ui::prepare_engine(engine);
    auto loaded = shell::WindowSet::load(engine);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        std::abort();
    }
    return std::move(*loaded);
}

// Until the window has drawn a frame (or a second has gone).
inline bool wait_frame(QQuickWindow* window) {
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    QElapsedTimer t;
    t.start();
    while (swapped.isEmpty() && t.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (swapped.isEmpty()) QThread::usleep(200);
    }
    return !swapped.isEmpty();
}

// The same wait asleep in the event loop, for figures of the UI thread's own time: the polling
// above costs that thread about a millisecond every 10 ms it waits. For the basic render loop,
// whose frame is drawn on the UI thread.
inline bool wait_frame_idle(QQuickWindow* window) {
    QEventLoop loop;
    bool swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    return swapped;
}

// Each iteration: `open` the hidden window and time it to its first frame; it is hidden again
// untimed.
template <typename State, typename Open>
void time_opening(State& state, QQuickWindow* window, Open open) {
    for (auto _ : state) {
        open();
        if (!wait_frame(window)) {
            state.SkipWithError("no frame within a second");
            break;
        }
        state.PauseTiming();
        window->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace nv::bench
