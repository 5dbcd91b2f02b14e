#include "app/shell/startup.h"

#include <QDate>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/app.h"
#include "app/shell/ui_port.h"
#include "app/update_client.h"
#include "controller/app_bridge.h"
#include "core/log.h"
#include "core/saturate_cast.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "ui_setup.h"

namespace nv::shell {

namespace {

constexpr auto kMainWindowQml = "qrc:/qt/qml/Nembra/Ui/main/MainWindow.qml";

int start_error(const std::string& text) {
    if (!text.empty()) std::fprintf(stderr, "Error: %s\n", text.c_str());
    return 1;
}

// The main window's saved place, when the layout is restored and one was saved. The other
// windows are not built yet; their entries wait for them.
void restore_saved_windows(const settings::Settings& s, app::SharedState& state, QQuickWindow* main_window) {
    if (!s.restore_window_layout) return;
    std::vector<settings::WindowLayout> open;
    {
        std::lock_guard lock(state.mutex);
        open = state.value.open_windows;
    }
    if (open.empty()) return;
    QPointer<QQuickWindow> window(main_window);
    QTimer::singleShot(0, main_window, [window, open = std::move(open)] {
        for (const auto& entry : open) {
            if (entry.window != "main" || !window) continue;
            if (entry.width > 0 && entry.height > 0)
                window->setGeometry(core::saturate_cast<int>(entry.x), core::saturate_cast<int>(entry.y),
                                    core::saturate_cast<int>(entry.width), core::saturate_cast<int>(entry.height));
            if (entry.fullscreen) window->showFullScreen();
        }
    });
}

}  // namespace

int run(int argc, char** argv) {
    // Signals first: a SIGTERM during start-up waits in the pipe and ends the loop once it runs.
    const auto quit_signals = platform::install_quit_signals();
    if (!quit_signals) return start_error("cannot install the signal handlers: " + quit_signals.error());
    const int quit_fd = *quit_signals;

    // The engine, steps 1 to 21; a failed step has stopped what it started. The subscribers post
    // into windows only once they exist.
    auto ui_port = std::make_shared<QtUiPort>();
    app::AppOptions options;
    options.ui = ui_port;
    auto engine_or_error = app::App::start(std::move(options));
    if (!engine_or_error) return start_error(engine_or_error.error().text);
    std::unique_ptr<app::App> engine = std::move(*engine_or_error);

    // The UI: Qt with the basic render loop, then the main window.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication qt_app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("NembraViewer3"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    controller::register_qml_types();
    // The main window's bridge outlives the QML engine that shows it.
    auto bridge = std::make_unique<controller::AppBridge>();
    QQmlEngine::setObjectOwnership(bridge.get(), QQmlEngine::CppOwnership);
    bridge->init_deck_models();
    bridge->set_project_name(QString::fromStdString(engine->project_name()));
    bool stacked_layout = false, float_on_top = false;
    {
        const auto shared = engine->shared_settings();
        std::lock_guard lock(shared->mutex);
        stacked_layout = shared->value.stacked_layout;
        float_on_top = shared->value.float_on_top;
    }
    auto qml = std::make_unique<QQmlApplicationEngine>();
    ui::prepare_engine(*qml);
    qml->setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(bridge.get())},
                               {QStringLiteral("stacked_layout"), stacked_layout},
                               {QStringLiteral("float_on_top"), float_on_top}});
    qml->load(QUrl(QString::fromLatin1(kMainWindowQml)));
    auto* main_window =
        qml->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml->rootObjects().constFirst());
    int exit_code = 0;
    if (!main_window) {
        exit_code = start_error("the main window could not be created");
    } else {
        // The month is read once: a ribbon comes or goes only with the next start.
        bridge->set_current_month(QDate::currentDate().month());
        // Updates posted before the bridge was handed over were skipped: show what the decks hold now.
        ui_port->set_main_bridge(bridge.get());
        bridge->set_live_deck(int(engine->deck_state().live_deck.load()));
        bridge->set_live(engine->deck_state().on_air.load() != 0);

        // STUB: the 30 ms refresh tick and the deck-command task are not built; their channels
        // are emptied here so they cannot grow. The track-log forwarding rides on the same tick.
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, [&] { engine->drain_display_channels(); });
        refresh.start(30);
        QTimer track_log_timer;
        QObject::connect(&track_log_timer, &QTimer::timeout, [&] { engine->track_log().flush(); });
        track_log_timer.start(10'000);

        // Closing the main window, SIGTERM/SIGINT and the update client's request all end the loop.
        QObject::connect(main_window, &QQuickWindow::visibleChanged, &qt_app, [main_window] {
            if (!main_window->isVisible()) QCoreApplication::quit();
        });
        QSocketNotifier quit_notifier(quit_fd, QSocketNotifier::Read);
        QObject::connect(&quit_notifier, &QSocketNotifier::activated, &qt_app, [quit_fd] {
            if (platform::take_quit_signal(quit_fd)) {
                log::info(log::kApp, "Quit signal received");
                QCoreApplication::quit();
            }
        });
        app::set_ui_loop(
            [&qt_app](std::function<void()> task) {
                QMetaObject::invokeMethod(&qt_app, std::move(task), Qt::QueuedConnection);
            },
            [] { QCoreApplication::quit(); });

        restore_saved_windows(engine->shared_settings()->value, *engine->shared_state(), main_window);
        main_window->show();
        log::info(log::kApp, "Main window shown");
        (void)QGuiApplication::exec();

        // Exit path: timers first, then every file in order.
        refresh.stop();
        track_log_timer.stop();
        app::set_ui_loop({}, {});
        const auto not_saved = engine->save_on_exit();
        // Each save logs its own failure; this line marks the end and names what was lost.
        log::info(log::kApp, "{}", app::exit_saves_line(not_saved));
    }

    // Windows first, then the engine's runtimes in reverse start order.
    qml.reset();
    engine.reset();
    platform::close_fd(quit_fd);
    return exit_code;
}

}  // namespace nv::shell
