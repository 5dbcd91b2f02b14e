#include "app/shell/qml_file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "app/shell/signal_hook.h"
#include "core/log.h"
#include "project/export_failed.h"
#include "project/text_util.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;

// QtQuick.Dialogs' FileDialog.fileMode values.
constexpr int kOpenFile = 0;
constexpr int kSaveFile = 2;

constexpr const char* kFileDialogQml = "import QtQuick.Dialogs\nFileDialog {}\n";
constexpr const char* kMessageDialogQml = "import QtQuick.Dialogs\nMessageDialog { buttons: MessageDialog.Ok }\n";
constexpr const char* kQuestionQml =
    "import QtQuick.Dialogs\nMessageDialog { buttons: MessageDialog.Yes | MessageDialog.No }\n";
// QtQuick.Dialogs' MessageDialog.Yes.
constexpr int kYesButton = 0x00004000;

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

// A name typed into the dialog's field is joined to its folder as it stands, so a typed absolute
// path arrives as "<folder>//typed/path": the typed path is the one meant.
QString typed_path(const QObject& dialog, const QString& joined) {
    const QString folder = dialog.property("currentFolder").toUrl().path();
    if (!folder.isEmpty() && joined.startsWith(folder)) {
        const QString rest = joined.mid(folder.size());
        if (rest.startsWith(QStringLiteral("//"))) return rest.mid(1);
    }
    const auto doubled = joined.indexOf(QStringLiteral("//"));
    return doubled > 0 ? joined.mid(doubled + 1) : joined;
}

// A file (or a link) is there that a write would replace; a folder is no file to replace.
bool replaces_a_file(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(path, ec);
}

}  // namespace

std::string replace_question_text(const fs::path& path) {
    const std::string name = project::file_name_text(path);
    std::string folder = path.parent_path().string();
    if (!project::is_valid_utf8(folder)) folder.clear();
    return folder.empty() ? fmt::format("{} already exists.\nDo you want to replace it?", name)
                          : fmt::format("{} already exists in {}.\nDo you want to replace it?", name, folder);
}

void apply_file_request(QObject& dialog, FileDialogKind kind, const project::FileDialogRequest& request) {
    const bool save = kind == FileDialogKind::Save;
    QStringList filters;
    for (const auto& filter : offered_filters(request)) filters << name_filter(filter);
    dialog.setProperty("title", save ? QStringLiteral("Save File") : QStringLiteral("Open File"));
    dialog.setProperty("fileMode", save ? kSaveFile : kOpenFile);
    // Qt's own dialog labels its accept button "Open" in either mode.
    dialog.setProperty("acceptLabel", save ? QStringLiteral("Save") : QStringLiteral("Open"));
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
    // The dialog answers a name typed into its field with a bare absolute path, no file scheme.
    const QString local = url.isLocalFile()                                           ? url.toLocalFile()
                          : url.scheme().isEmpty() && url.path().startsWith(u'/') ? typed_path(dialog, url.path())
                                                                                  : QString();
    if (local.isEmpty()) return std::nullopt;
    fs::path path = path_of(local);
    if (kind != FileDialogKind::Save || path.has_extension()) return path;
    if (const std::string suffix = picked_suffix(dialog, request); !suffix.empty()) path += "." + suffix;
    return path;
}

QmlFileDialogs::QmlFileDialogs(QQmlEngine& engine, QQuickWindow* parent) : engine_(&engine), parent_(parent) {}

QQuickWindow* QmlFileDialogs::window_over() const {
    // Over the window the person asked from: over the main window it could open behind that one
    // (always on top, or simply above the main window). Menus and tooltips are no place for it.
    auto* focus = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    const Qt::WindowType type = focus ? focus->type() : Qt::Widget;
    if (focus && focus->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Tool) return focus;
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
    // The dialog itself never asks before a file is replaced: the question comes once it closed.
    std::weak_ptr<bool> alive = alive_;
    file_dialog(FileDialogKind::Save, request, [this, alive, done](std::optional<fs::path> chosen) {
        if (!chosen || !replaces_a_file(*chosen) || alive.expired()) return done(std::move(chosen));
        ask_replace(*chosen, [done, path = *chosen](bool replace) {
            done(replace ? std::optional<fs::path>(path) : std::nullopt);
        });
    });
}

void QmlFileDialogs::ask_replace(const fs::path& path, std::function<void(bool)> answer) {
    QObject* dialog = make(kQuestionQml);
    if (!dialog) return answer(false);
    dialog->setProperty("title", QStringLiteral("Replace file"));
    dialog->setProperty("text", q_text(replace_question_text(path)));
    // Only "Yes" replaces; "No", Escape and a press outside keep the file.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto reply = [dialog, pending](bool replace) {
        if (!*pending) return;
        auto run = std::exchange(*pending, {});
        dialog->deleteLater();
        run(replace);
    };
    on_signal(dialog, "buttonClicked",
              [reply](const QVariantList& args) { reply(!args.isEmpty() && args[0].toInt() == kYesButton); });
    on_signal(dialog, "rejected", [reply](const QVariantList&) { reply(false); });
    // Closed without a button named: a keep, once the button (if any) had its say.
    on_signal(dialog, "accepted", [dialog, reply](const QVariantList&) {
        QMetaObject::invokeMethod(dialog, [reply] { reply(false); }, Qt::QueuedConnection);
    });
    // A dialog that could not be shown is gone already: the answer is No.
    if (!show(dialog, "question")) {
        if (auto run = std::exchange(*pending, {})) run(false);
    }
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
