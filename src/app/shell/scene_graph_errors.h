#pragma once
// Qt Quick aborts the process when a window's scene graph fails (its graphics interface cannot
// start, the device is lost) and nothing handles the window's sceneGraphError. This handles it on
// every window the program makes, from before its first frame: the error goes to the log and to
// the report (a dialog), once per window, and the program carries on.
#include <QObject>
#include <QQuickWindow>
#include <memory>

#include "project/file_dialogs.h"

namespace nv::shell {

class SceneGraphErrors final : public QObject {
    Q_OBJECT

public:
    // Watches every window of the application, those made later too. Needs the application object.
    SceneGraphErrors();
    ~SceneGraphErrors() override;

    // Where a failure is shown, as an error dialog after the frame that failed; none until set.
    void report_to(std::shared_ptr<project::FileDialogs> dialogs) { dialogs_ = std::move(dialogs); }

    // Handles one window's errors; the application-wide watch calls it for every window.
    void watch(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_error(QQuickWindow::SceneGraphError error, const QString& message);

    std::shared_ptr<project::FileDialogs> dialogs_;
};

}  // namespace nv::shell
