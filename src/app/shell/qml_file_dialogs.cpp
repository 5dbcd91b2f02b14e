#include "app/shell/qml_file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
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

// "CSV files (*.csv)"; several extensions give several patterns, none offers every file.
QString name_filter(const project::FileFilter& filter) {
    QStringList patterns;
    for (const QString& ext : q_text(filter.extension).split(' ', Qt::SkipEmptyParts)) patterns << "*." + ext;
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    return q_text(filter.name) + " (" + patterns.join(' ') + ")";
}

// The extension a save appends for a filter: its first.
std::string suffix_of(const std::string& extensions) {
    const auto start = extensions.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return extensions.substr(start, extensions.find(' ', start) - start);
}

std::vector<project::FileFilter> offered_filters(const project::FileDialogRequest& request) {
    std::vector<project::FileFilter> filters{{request.filter_name, request.extension}};
    filters.insert(filters.end(), request.more_filters.begin(), request.more_filters.end());
    return filters;
}

// The filter the user picked (0 when the dialog names none), and the extension a save appends for it.
int picked_filter(const QObject& dialog) {
    const auto* filter = dialog.property("selectedNameFilter").value<QObject*>();
    return filter ? filter->property("index").toInt() : 0;
}

std::string picked_suffix(const QObject& dialog, const project::FileDialogRequest& request) {
    const auto filters = offered_filters(request);
    const int picked = picked_filter(dialog);
    return suffix_of(filters[picked > 0 && picked < int(filters.size()) ? std::size_t(picked) : 0].extension);
}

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
    QStringList filters;
    for (const auto& filter : offered_filters(request)) filters << name_filter(filter);
    dialog.setProperty("title", save ? QStringLiteral("Save File") : QStringLiteral("Open File"));
    dialog.setProperty("fileMode", save ? kSaveFile : kOpenFile);
    dialog.setProperty("nameFilters", filters);
    dialog.setProperty("defaultSuffix", q_text(suffix_of(request.extension)));
    const fs::path folder = start_folder(request);
    dialog.setProperty("currentFolder", QUrl::fromLocalFile(q_path(folder)));
    if (save && request.proposed_name)
        dialog.setProperty("selectedFile", QUrl::fromLocalFile(q_path(folder / *request.proposed_name)));
    // The dialog gives a typed name without an extension the default suffix: it follows the
    // filter picked.
    if (auto* filter = dialog.property("selectedNameFilter").value<QObject*>())
        on_signal(filter, "indexChanged", [d = &dialog, request](const QVariantList&) {
            d->setProperty("defaultSuffix", QString::fromStdString(picked_suffix(*d, request)));
        });
}

std::optional<fs::path> chosen_file(const QObject& dialog, FileDialogKind kind,
                                    const project::FileDialogRequest& request, bool accepted) {
    if (!accepted) return std::nullopt;
    const QUrl url = dialog.property("selectedFile").toUrl();
    // A name typed into Qt Quick's own dialog comes back as a bare path, without "file:".
    const bool bare_path = url.scheme().isEmpty() && url.path().startsWith(QLatin1Char('/'));
    const QString local = bare_path ? url.path() : url.isLocalFile() ? url.toLocalFile() : QString();
    if (local.isEmpty()) return std::nullopt;
    fs::path path = path_of(local);
    if (kind != FileDialogKind::Save || path.has_extension()) return path;
    if (const std::string suffix = picked_suffix(dialog, request); !suffix.empty()) path += "." + suffix;
    return path;
}

QmlFileDialogs::QmlFileDialogs(QQmlEngine& engine, QQuickWindow* parent) : engine_(&engine), parent_(parent) {}

QQuickWindow* QmlFileDialogs::window_over() const {
    // A dialog over the main window would open behind an always-on-top window the user asked from.
    auto* focus = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    if (focus && focus->isVisible() && focus->flags().testFlag(Qt::WindowStaysOnTopHint)) return focus;
    return parent_;
}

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
    // The dialog shows over its window and goes with it.
    if (QQuickWindow* over = window_over()) {
        dialog->setParent(over);
        dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(over));
    }
    last_ = dialog;
    return dialog;
}

bool QmlFileDialogs::show(QObject* dialog, const char* what) {
    const bool has_window = dialog->property("parentWindow").value<QWindow*>() != nullptr;
    if (has_window) QMetaObject::invokeMethod(dialog, "open");
    if (dialog->property("visible").toBool()) return true;
    log::error(log::kApp, "Error showing {} dialog: {}", what,
               has_window ? "the window system refused it" : "no window to show it over");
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
