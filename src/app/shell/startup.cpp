#include "app/shell/startup.h"

#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell/display_platform.h"
#include "app/shell/editable_text_access.h"
#include "app/shell/held_project_dialog.h"
#include "app/shell/keep_on_screen.h"
#include "app/shell/program_windows.h"
#include "app/shell/qml_file_dialogs.h"
#include "app/shell/quit_signals.h"
#include "app/shell/render_choice.h"
#include "app/shell/scene_graph_errors.h"
#include "app/shell/startup_message.h"
#include "app/shell/ui_port.h"
#include "app/start_line.h"
#include "app/update_client.h"
#include "controller/app_bridge.h"
#include "core/log.h"
#include "core/saturate_cast.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "ui_setup.h"

namespace nv::shell {

namespace {

// Told on stderr and, for a person who started the program from a menu, in a window that a
// quit signal closes as it ends the program.
int start_error(const std::string& text, int quit_fd) {
    if (!text.empty()) std::fprintf(stderr, "Error: %s\n", text.c_str());
    std::fflush(stderr);
    show_start_fault(text.empty() ? std::string("The program could not start.") : text, quit_fd);
    return 1;
}

}  // namespace

int run(int argc, char** argv) {
    // Qt takes its own options out of argv: a restart starts with the command line as it was given.
    const std::vector<std::string> command_line = platform::copy_arguments(argc, argv);
    // Signals first: a SIGTERM during start-up waits in the pipe and ends the loop once it runs.
    const auto quit_signals = platform::install_quit_signals();
    if (!quit_signals) return start_error("cannot install the signal handlers: " + quit_signals.error(), -1);
    const int quit_fd = *quit_signals;

    // The display before anything else: one that cannot be reached ends the start here, with every
    // file as it was. Qt with the basic render loop and flat windows.
    ui::set_render_environment();
    std::unique_ptr<QGuiApplication> qt_app = open_display_platform(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("NembraViewer3"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The engine, steps 1 to 21; a failed step has stopped what it started. The subscribers post
    // into windows only once they exist.
    auto ui_port = std::make_shared<QtUiPort>();
    app::AppOptions options;
    options.ui = ui_port;
    auto engine_or_error = app::App::start(std::move(options));
    if (!engine_or_error) return start_error(engine_or_error.error().text, quit_fd);
    std::unique_ptr<app::App> engine = std::move(*engine_or_error);
    // The terminal's one line: where the log is and where YRP is awaited.
    std::printf("%s\n", app::start_line(engine->log_folder(), engine->initial_settings()).c_str());
    std::fflush(stdout);

    // How the windows draw, before the first one; a window that cannot draw is reported, not fatal.
    // Windows whose shaders the graphics interface cannot compile stay blank: the program ends in
    // order and starts again on the software road.
    const RenderRoad road = choose_render_road();
    std::mutex restart_mutex;
    std::string draw_failure;
    if (road == RenderRoad::Gpu)
        on_drawing_failure([&, app = qt_app.get()](const std::string& message) {
            const std::string said = message.substr(0, message.find('\n'));
            log::error(log::kApp,
                       "Windows cannot draw through the graphics interface ({}); the program starts again "
                       "with the Qt Quick software adaptation",
                       log::escape_control(said));
            {
                std::lock_guard lock(restart_mutex);
                draw_failure = said;
            }
            QMetaObject::invokeMethod(
                app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        });
    SceneGraphErrors scene_graph_errors;
    controller::register_qml_types();
    // Text fields take an assistive tool's set-text as typed text.
    install_editable_text_access();
    auto qml = std::make_unique<QQmlApplicationEngine>();
    ui::prepare_engine(*qml);
    // Every window, hidden, wired to the engine; the refresh and the deck commands run from here.
    auto windows_or_error = ProgramWindows::start(*engine, *qml, *ui_port, [] { QCoreApplication::quit(); });
    int exit_code = 0;
    if (!windows_or_error) {
        exit_code = start_error(windows_or_error.error(), quit_fd);
    } else {
        std::unique_ptr<ProgramWindows> windows = std::move(*windows_or_error);
        QQuickWindow* main_window = windows->main_window();
        scene_graph_errors.report_to(std::make_shared<QmlFileDialogs>(*qml, main_window));
        QTimer track_log_timer;
        QObject::connect(&track_log_timer, &QTimer::timeout, [&] { engine->track_log().flush(); });
        track_log_timer.start(10'000);

        // Closing the main window, SIGTERM/SIGINT and the update client's request all end the loop.
        QObject::connect(main_window, &QQuickWindow::visibleChanged, qt_app.get(), [main_window] {
            if (!main_window->isVisible()) QCoreApplication::quit();
        });
        const auto quit_watch = watch_quit_signals(quit_fd, [main_window] {
            // As if the main window were closed: the open windows are recorded first.
            main_window->close();
            QCoreApplication::quit();
        });
        app::set_ui_loop(
            [app = qt_app.get()](std::function<void()> task) {
                QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
            },
            [] { QCoreApplication::quit(); });

        main_window->show();
        // Inside the screen's work area, frame and panels included, whatever size it asked for.
        keep_on_screen(main_window);
        windows->restore_saved_windows();
        ask_about_held_project(*engine, *qml, main_window);
        log::info(log::kApp, "Main window shown");
        // The geolocation thread starts 3 s after the loop begins.
        QTimer::singleShot(3000, qt_app.get(), [&engine] { engine->spawn_geolocation_thread(); });
        // Exit path: timers first, then every file in order.
        const auto exit_saves = [&] {
            windows->stop();
            track_log_timer.stop();
            app::set_ui_loop({}, {});
            // MCP clients can change the lists no more once the saves begin.
            if (auto mcp = engine->mcp_server()) mcp->stop();
            const auto not_saved = engine->save_on_exit();
            // Each save logs its own failure; this line marks the end and names what was lost.
            log::info(log::kApp, "{}", app::exit_saves_line(not_saved));
        };
        // Qt ends the process at once when the display goes: the saves run first, as at a quit,
        // and the windows, which can no longer be drawn or closed in order, are left to the exit.
        on_display_loss([&](const std::string& message) {
            log::error(log::kApp, "Display connection lost: {}", message);
            // As a close of the main window: the open windows are recorded.
            QCloseEvent close;
            QCoreApplication::sendEvent(main_window, &close);
            exit_saves();
            engine.reset();
            std::_Exit(1);
        });
        (void)QGuiApplication::exec();
        on_display_loss({});

        exit_saves();
        windows.reset();
    }

    // Windows first, then the engine's runtimes in reverse start order.
    on_drawing_failure({});
    qml.reset();
    engine.reset();
    platform::close_fd(quit_fd);
    std::string restart_cause;
    {
        std::lock_guard lock(restart_mutex);
        restart_cause = draw_failure;
    }
    if (exit_code == 0 && !restart_cause.empty()) {
        qt_app.reset();
        qputenv(kSoftwareRestartVariable, QByteArray::fromStdString(restart_cause));
        std::fprintf(stderr, "Error: %s\n", platform::restart_self(command_line).c_str());
        return 1;
    }
    return exit_code;
}

}  // namespace nv::shell
