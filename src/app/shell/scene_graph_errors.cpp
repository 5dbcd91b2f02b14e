#include "app/shell/scene_graph_errors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>

#include "core/log.h"

namespace nv::shell {
namespace {

constexpr const char* kReported = "nv_scene_graph_error_reported";

std::string error_kind(QQuickWindow::SceneGraphError error) {
    return error == QQuickWindow::ContextNotAvailable ? "no graphics context" : "scene graph error";
}

}  // namespace

SceneGraphErrors::SceneGraphErrors() {
    for (QWindow* window : QGuiApplication::allWindows()) watch(qobject_cast<QQuickWindow*>(window));
    qApp->installEventFilter(this);
}

SceneGraphErrors::~SceneGraphErrors() {
    if (qApp) qApp->removeEventFilter(this);
}

void SceneGraphErrors::watch(QQuickWindow* window) {
    // A unique connection: every watch of the same window after the first is a no-op.
    if (window) connect(window, &QQuickWindow::sceneGraphError, this, &SceneGraphErrors::on_error, Qt::UniqueConnection);
}

bool SceneGraphErrors::eventFilter(QObject* watched, QEvent* event) {
    // A window's surface is made before it is first exposed, so before its scene graph starts.
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
        watch(qobject_cast<QQuickWindow*>(watched));
    return false;
}

void SceneGraphErrors::on_error(QQuickWindow::SceneGraphError error, const QString& message) {
    auto* window = qobject_cast<QQuickWindow*>(sender());
    // The basic render loop tries again with every frame asked for: one report per window.
    if (!window || window->property(kReported).toBool()) return;
    window->setProperty(kReported, true);
    const std::string title = log::escape_control(window->title().toStdString());
    const std::string text = log::escape_control(message.trimmed().toStdString());
    log::error(log::kApp, "Window \"{}\" cannot draw ({}): {}", title, error_kind(error), text);
    // Out of the frame that failed: the dialog is a window of its own.
    const std::string dialog_text = "The window \"" + window->title().toStdString() +
                                    "\" cannot draw: " + message.trimmed().toStdString() +
                                    "\n\nStart the program with NEMBRA_RENDERER=software to draw without the "
                                    "graphics hardware.";
    QMetaObject::invokeMethod(
        this, [this, dialog_text] {
            if (dialogs_) dialogs_->show_error("NembraViewer3", dialog_text, {});
        },
        Qt::QueuedConnection);
}

}  // namespace nv::shell
