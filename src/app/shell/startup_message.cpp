#include "app/shell/startup_message.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

#include "app/shell/quit_signals.h"
#include "app/shell/signal_hook.h"
#include "core/log.h"
#include "ui_setup.h"

namespace nv::shell {
namespace {

QString q_text(const std::string& text) { return QString::fromStdString(text); }

// Whether a window could reach a screen: not on the offscreen or minimal platforms, and on X
// only with a display named. Asked before the application exists, which would end the process
// if it found no display.
bool screen_possible() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
    if (platform.isEmpty() || platform.startsWith("xcb"))
        return !qgetenv("DISPLAY").isEmpty() || (platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty());
    return true;
}

bool on_screen(const QGuiApplication& app) {
    const QString name = app.platformName();
    return name != QStringLiteral("offscreen") && name != QStringLiteral("minimal");
}

}  // namespace

QQuickWindow* open_startup_message(QQmlEngine& engine, const StartupMessageSpec& spec, QWindow* over,
                                   std::function<void(int)> chosen) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/startup/StartupMessage.qml")));
    QStringList buttons;
    for (const auto& button : spec.buttons) buttons << q_text(button);
    const QVariantMap initial{{QStringLiteral("title"), q_text(spec.title)},
                              {QStringLiteral("message"), q_text(spec.text)},
                              {QStringLiteral("buttons"), buttons},
                              {QStringLiteral("default_index"), spec.default_index},
                              {QStringLiteral("cancel_index"), spec.cancel_index}};
    auto* window =
        qobject_cast<QQuickWindow*>(component.isReady() ? component.createWithInitialProperties(initial) : nullptr);
    if (!window) {
        log::error(log::kApp, "Error creating start-up message: {}", component.errorString().trimmed().toStdString());
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    if (over) window->setTransientParent(over);
    QPointer<QQuickWindow> weak(window);
    on_signal(window, "chosen", [weak, chosen = std::move(chosen)](const QVariantList& args) {
        const int index = args.isEmpty() ? 0 : args.first().toInt();
        if (weak) {
            weak->hide();
            weak->deleteLater();
        }
        if (chosen) chosen(index);
    });
    window->show();
    return window;
}

void show_start_fault(const std::string& text, int quit_fd) {
    std::unique_ptr<QGuiApplication> own_app;
    if (!QGuiApplication::instance()) {
        if (!screen_possible()) return;
        static int argc = 1;
        static char name[] = "NembraViewer3";
        static char* argv[] = {name, nullptr};
        ui::set_render_environment();
        // A display that is named but cannot be reached would end the process in Qt: the
        // offscreen platform is the last choice, and it shows nothing.
        QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
        if (platforms.isEmpty())
            platforms = qgetenv("XDG_SESSION_TYPE") == "wayland" && !qgetenv("WAYLAND_DISPLAY").isEmpty()
                            ? QByteArrayLiteral("wayland;xcb")
                            : QByteArrayLiteral("xcb");
        qputenv("QT_QPA_PLATFORM", platforms + ";offscreen");
        own_app = std::make_unique<QGuiApplication>(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("NembraViewer3"));
    }
    auto* app = qobject_cast<QGuiApplication*>(QGuiApplication::instance());
    if (!app || !on_screen(*app)) return;
    QQmlEngine engine;
    ui::prepare_engine(engine);
    QEventLoop loop;
    // Without a window manager the title shows nowhere: the text says it too.
    const std::string title = "NembraViewer3 could not start";
    const StartupMessageSpec spec{title, title + ".\n\n" + text, {"Close"}, 0, 0};
    QPointer<QQuickWindow> window = open_startup_message(engine, spec, nullptr, [&loop](int) { loop.quit(); });
    if (!window) return;
    const auto quit_watch = watch_quit_signals(quit_fd, [&loop] { loop.quit(); });
    loop.exec();
    // Before its engine goes.
    delete window.data();
}

}  // namespace nv::shell
