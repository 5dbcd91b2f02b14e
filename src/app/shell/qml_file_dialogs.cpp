#include "app/shell/qml_file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <memory>
#include <system_error>

#include "app/shell/signal_hook.h"
#include "core/log.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;

// QtQuick.Dialogs' FileDialog.fileMode values.
constexpr int kOpenFile = 0;
constexpr int kSaveFile = 2;

constexpr const char* kFileDialogQml = "import QtQuick.Dialogs\nFileDialog {}\n";
constexpr const char* kMessageDialogQml = "import QtQuick.Dialogs\nMessageDialog { buttons: MessageDialog.Ok }\n";

QString q_path(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }
fs::path path_of(const QString& local) { return fs::path(QFile::encodeName(local).toStdString()); }
QString q_text(const std::string& text) { return QString::fromStdString(text); }

fs::path start_folder(const project::FileDialogRequest& request) {
    if (!request.start_folder) return path_of(QDir::homePath());
    std::error_code ec;
    fs::path folder = fs::absolute(*request.start_folder, ec);
    if (ec) folder = *request.start_folder;
    return folder.lexically_normal();
}

// Runs `answer` once, for the first of the dialog's accepted and rejected, then lets the dialog go.
void on_close(QObject* dialog, std::function<void(bool accepted)> answer) {
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto close = [dialog, pending](bool accepted) {
        if (!*pending) return;
        auto run = std::exchange(*pending, {});
        dialog->deleteLater();
        run(accepted);
    };
    on_signal(dialog, "accepted", [close](const QVariantList&) { close(true); });
    on_signal(dialog, "rejected", [close](const QVariantList&) { close(false); });
}

}  // namespace

void apply_file_request(QObject& dialog, FileDialogKind kind, const project::FileDialogRequest& request) {
    const bool save = kind == FileDialogKind::Save;
    const QString pattern = request.extension.empty() ? QStringLiteral("*") : "*." + q_text(request.extension);
    dialog.setProperty("title", save ? QStringLiteral("Save File") : QStringLiteral("Open File"));
    dialog.setProperty("fileMode", save ? kSaveFile : kOpenFile);
    dialog.setProperty("nameFilters", QStringList{q_text(request.filter_name) + " (" + pattern + ")"});
    dialog.setProperty("defaultSuffix", q_text(request.extension));
    const fs::path folder = start_folder(request);
    dialog.setProperty("currentFolder", QUrl::fromLocalFile(q_path(folder)));
    if (save && request.proposed_name)
        dialog.setProperty("selectedFile", QUrl::fromLocalFile(q_path(folder / *request.proposed_name)));
}

std::optional<fs::path> chosen_file(const QObject& dialog, FileDialogKind kind,
                                    const project::FileDialogRequest& request, bool accepted) {
    if (!accepted) return std::nullopt;
    const QUrl url = dialog.property("selectedFile").toUrl();
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return std::nullopt;
    fs::path path = path_of(url.toLocalFile());
    if (kind == FileDialogKind::Save && !request.extension.empty() && !path.has_extension())
        path += "." + request.extension;
    return path;
}

QmlFileDialogs::QmlFileDialogs(QQmlEngine& engine, QQuickWindow* parent) : engine_(&engine), parent_(parent) {}

QObject* QmlFileDialogs::make(const char* source) {
    if (!engine_) return nullptr;
    QQmlComponent component(engine_);
    component.setData(source, QUrl());
    QObject* dialog = component.isReady() ? component.create() : nullptr;
    if (!dialog) {
        log::error(log::kApp, "Error creating dialog: {}", component.errorString().trimmed().toStdString());
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    // The dialog shows over its parent window and goes with it.
    if (parent_) {
        dialog->setParent(parent_);
        dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(parent_.data()));
    }
    last_ = dialog;
    return dialog;
}

bool QmlFileDialogs::show(QObject* dialog, const char* what) {
    if (parent_) QMetaObject::invokeMethod(dialog, "open");
    if (dialog->property("visible").toBool()) return true;
    log::error(log::kApp, "Error showing {} dialog: {}", what,
               parent_ ? "the window system refused it" : "no window to show it over");
    delete dialog;
    return false;
}

void QmlFileDialogs::file_dialog(FileDialogKind kind, const project::FileDialogRequest& request,
                                 project::FileChosen done) {
    QObject* dialog = make(kFileDialogQml);
    if (!dialog) return done(std::nullopt);
    apply_file_request(*dialog, kind, request);
    on_close(dialog,
             [dialog, kind, request, done](bool accepted) { done(chosen_file(*dialog, kind, request, accepted)); });
    if (!show(dialog, "file")) done(std::nullopt);
}

void QmlFileDialogs::open_file(const project::FileDialogRequest& request, project::FileChosen done) {
    file_dialog(FileDialogKind::Open, request, std::move(done));
}

void QmlFileDialogs::save_file(const project::FileDialogRequest& request, project::FileChosen done) {
    file_dialog(FileDialogKind::Save, request, std::move(done));
}

void QmlFileDialogs::show_error(const std::string& title, const std::string& text, std::function<void()> closed) {
    QObject* dialog = make(kMessageDialogQml);
    if (!dialog) {
        if (closed) closed();
        return;
    }
    dialog->setProperty("title", q_text(title));
    dialog->setProperty("text", q_text(text));
    on_close(dialog, [closed](bool) {
        if (closed) closed();
    });
    if (!show(dialog, "message") && closed) closed();
}

}  // namespace nv::shell
