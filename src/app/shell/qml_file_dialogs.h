#pragma once
// The file actions' dialogs on QtQuick.Dialogs: each request makes one FileDialog or
// MessageDialog over the main window, or over the always-on-top window that has the focus, opens
// it and answers on the UI thread when it closes; the dialog goes afterwards. A dialog that
// cannot be made or shown answers at once as cancelled.
#include <QPointer>
#include <QQuickWindow>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "project/file_dialogs.h"

class QQmlEngine;

namespace nv::shell {

enum class FileDialogKind { Open, Save };

// Sets a FileDialog's properties for a request: its mode, the name filters in order, the first
// filter's suffix, the folder it starts in (the home folder when the request names none) and, for
// a save, the proposed file in that folder.
void apply_file_request(QObject& dialog, FileDialogKind kind, const project::FileDialogRequest& request);

// The answer of a FileDialog that closed: nothing when it was cancelled or chose no local file;
// else the chosen file, and a save that names no extension gets that of the filter picked.
std::optional<std::filesystem::path> chosen_file(const QObject& dialog, FileDialogKind kind,
                                                 const project::FileDialogRequest& request, bool accepted);

// The question a save asks before it replaces a file: its name and folder.
std::string replace_question_text(const std::filesystem::path& path);

class QmlFileDialogs final : public project::FileDialogs {
public:
    // `parent`: the window the dialogs show over (the main window); the dialogs need one.
    QmlFileDialogs(QQmlEngine& engine, QQuickWindow* parent);

    void open_file(const project::FileDialogRequest& request, project::FileChosen done) override;
    void save_file(const project::FileDialogRequest& request, project::FileChosen done) override;
    void ask_replace(const std::filesystem::path& path, std::function<void(bool)> answer) override;
    void show_error(const std::string& title, const std::string& text, std::function<void()> closed) override;

    // The dialog made last while it is open (tests drive it through this).
    QObject* open_dialog() const { return last_; }

private:
    void file_dialog(FileDialogKind kind, const project::FileDialogRequest& request, project::FileChosen done);
    QObject* make(const char* source);
    QQuickWindow* window_over() const;
    bool show(QObject* dialog, const char* what);

    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> parent_;
    QPointer<QObject> last_;
    // A save's answer comes after the dialog closed; by then these dialogs may be gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nv::shell
