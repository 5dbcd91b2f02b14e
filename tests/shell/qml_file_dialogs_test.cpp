#include "app/shell/qml_file_dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>

#include "core/log.h"
#include "qt_app.h"
#include "testsupport/temp_dir.h"
#include "ui_setup.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;
using project::FileDialogRequest;

// QtQuick.Dialogs' FileDialog.fileMode values.
constexpr int kOpenFile = 0;
constexpr int kSaveFile = 2;

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qt_app();
        engine = std::make_unique<QQmlEngine>();
        ui::prepare_engine(*engine);  // as the program's
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
    }
    std::unique_ptr<QObject> file_dialog() {
        QQmlComponent component(engine.get());
        component.setData("import QtQuick.Dialogs\nFileDialog {}\n", QUrl());
        std::unique_ptr<QObject> dialog(component.create());
        EXPECT_TRUE(dialog) << component.errorString().toStdString();
        return dialog;
    }
    std::unique_ptr<QQmlEngine> engine;
};

// The texts of the buttons the window shows, in the order of the item tree.
QStringList shown_buttons(QQuickWindow& window) {
    QStringList texts;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->inherits("QQuickAbstractButton")) texts << item->property("text").toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window.contentItem());
    return texts;
}

QUrl local(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

TEST_F(FileDialogsTest, ARequestSetsTheDialogsModeFilterSuffixFolderAndProposedFile) {
    const fs::path home = QDir::homePath().toStdString();
    const fs::path cwd = fs::current_path();
    struct Case {
        const char* name;
        FileDialogKind kind;
        FileDialogRequest request;
        int mode;
        QString filter;
        QUrl folder;
        QUrl selected;  // empty: left unset
    };
    const Case cases[] = {
        {"project export",
         FileDialogKind::Save,
         {"ODS files", "ods", fs::path("/srv/shows"), "project.ods"},
         kSaveFile,
         "ODS files (*.ods)",
         local("/srv/shows"),
         local("/srv/shows/project.ods")},
        {"chat export: no folder starts at home",
         FileDialogKind::Save,
         {"CSV Files", "csv", std::nullopt, "chat.csv"},
         kSaveFile,
         "CSV Files (*.csv)",
         local(home),
         local(home / "chat.csv")},
        {"import from a relative folder",
         FileDialogKind::Open,
         {"ODS files", "ods", fs::path("."), std::nullopt},
         kOpenFile,
         "ODS files (*.ods)",
         local(cwd),
         QUrl()},
        {"an open ignores a proposed name",
         FileDialogKind::Open,
         {"ODS files", "ods", fs::path("/a/b/../c"), "x.ods"},
         kOpenFile,
         "ODS files (*.ods)",
         local("/a/c"),
         QUrl()},
        {"no extension offers every file",
         FileDialogKind::Save,
         {"Any", "", fs::path("/"), "name"},
         kSaveFile,
         "Any (*)",
         local("/"),
         local("/name")},
    };
    for (const auto& c : cases) {
        auto dialog = file_dialog();
        ASSERT_TRUE(dialog);
        apply_file_request(*dialog, c.kind, c.request);
        EXPECT_EQ(dialog->property("fileMode").toInt(), c.mode) << c.name;
        EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{c.filter}) << c.name;
        EXPECT_EQ(dialog->property("defaultSuffix").toString().toStdString(), c.request.extension) << c.name;
        // The dialog keeps the folder without a trailing separator.
        EXPECT_EQ(dialog->property("currentFolder").toUrl().adjusted(QUrl::StripTrailingSlash),
                  c.folder.adjusted(QUrl::StripTrailingSlash))
            << c.name;
        if (!c.selected.isEmpty()) {
            EXPECT_EQ(dialog->property("selectedFile").toUrl(), c.selected) << c.name;
        }
    }
}

TEST_F(FileDialogsTest, TheAnswerIsTheChosenLocalFileWithTheSuffixASaveLacks) {
    nv::test::TempDir dir;
    nv::test::write_file(dir / "list", "");  // an open selects only files that exist
    const FileDialogRequest csv{"CSV Files", "csv", std::nullopt, std::nullopt};
    struct Case {
        FileDialogKind kind;
        QUrl selected;
        bool accepted;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {FileDialogKind::Save, local(dir / "list.csv"), true, dir / "list.csv"},
        {FileDialogKind::Save, local(dir / "list"), true, dir / "list.csv"},
        {FileDialogKind::Save, local(dir / "list.txt"), true, dir / "list.txt"},
        {FileDialogKind::Open, local(dir / "list"), true, dir / "list"},
        {FileDialogKind::Save, local(dir / "list.csv"), false, std::nullopt},
        // A name typed into a save dialog's field comes back as a bare path.
        {FileDialogKind::Save, QUrl((dir / "typed").string().c_str()), true, dir / "typed.csv"},
        // A typed absolute path is joined to the folder as typed: it is the path meant.
        {FileDialogKind::Save, QUrl((dir.path().string() + "//tmp/typed.ods").c_str()), true, "/tmp/typed.ods"},
        {FileDialogKind::Save, QUrl((dir.path().string() + "//tmp/typed").c_str()), true, "/tmp/typed.csv"},
        {FileDialogKind::Save, QUrl("relative/list.csv"), true, std::nullopt},
        {FileDialogKind::Save, QUrl("https://example.invalid/list.csv"), true, std::nullopt},
        {FileDialogKind::Open, QUrl(), true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto dialog = file_dialog();
        ASSERT_TRUE(dialog);
        dialog->setProperty("fileMode", c.kind == FileDialogKind::Save ? kSaveFile : kOpenFile);
        dialog->setProperty("selectedFile", c.selected);
        EXPECT_EQ(chosen_file(*dialog, c.kind, csv, c.accepted), c.want) << c.selected.toString().toStdString();
    }
}

// Several named filters are offered in order; a save appends the extension of the one picked
// when the typed name has none, and the first of a filter that names several.
TEST_F(FileDialogsTest, SeveralFiltersAreOfferedAndASaveTakesThePickedOnesExtension) {
    nv::test::TempDir dir;
    const FileDialogRequest setlist_import{"Setlist files", "csv nml ods", dir.path(), std::nullopt,
                                           {{"CSV files", "csv"}, {"Traktor NML", "nml"}, {"ODS spreadsheet", "ods"}}};
    auto dialog = file_dialog();
    ASSERT_TRUE(dialog);
    apply_file_request(*dialog, FileDialogKind::Open, setlist_import);
    EXPECT_EQ(dialog->property("nameFilters").toStringList(),
              (QStringList{"Setlist files (*.csv *.nml *.ods)", "CSV files (*.csv)", "Traktor NML (*.nml)",
                           "ODS spreadsheet (*.ods)"}));
    EXPECT_EQ(dialog->property("defaultSuffix").toString(), QStringLiteral("csv"));

    const FileDialogRequest export_request{"ODS spreadsheet", "ods", dir.path(), std::nullopt, {{"CSV files", "csv"}}};
    struct Case {
        int picked;
        const char* typed;
        const char* want;
    };
    for (const Case& c : {Case{0, "set", "set.ods"}, Case{1, "set", "set.csv"}, Case{1, "set.ods", "set.ods"},
                          Case{7, "set", "set.ods"}}) {
        auto save = file_dialog();
        ASSERT_TRUE(save);
        apply_file_request(*save, FileDialogKind::Save, export_request);
        auto* filter = save->property("selectedNameFilter").value<QObject*>();
        ASSERT_TRUE(filter);
        filter->setProperty("index", c.picked);
        save->setProperty("selectedFile", local(dir / c.typed));
        EXPECT_EQ(chosen_file(*save, FileDialogKind::Save, export_request, true), dir / c.want)
            << c.picked << " " << c.typed;
    }
}

// The whole round: a request opens a dialog over the window, its closing answers once and the
// dialog goes.
TEST_F(FileDialogsTest, DialogsOpenOverTheWindowAndAnswerWhenTheyClose) {
    QQuickWindow window;
    window.resize(800, 600);
    auto dialogs = std::make_shared<QmlFileDialogs>(*engine, &window);

    nv::test::TempDir dir;
    std::vector<std::optional<fs::path>> answers;
    dialogs->save_file({"ODS files", "ods", dir.path(), "show"},
                       [&](std::optional<fs::path> p) { answers.push_back(std::move(p)); });
    QPointer<QObject> dialog = dialogs->open_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("fileMode").toInt(), kSaveFile);
    // Its accept button says what it does.
    EXPECT_TRUE(shown_buttons(window).contains("Save")) << shown_buttons(window).join(", ").toStdString();
    EXPECT_FALSE(shown_buttons(window).contains("Open"));
    EXPECT_EQ(dialog->parent(), &window);
    EXPECT_TRUE(answers.empty()) << "the request returns before the dialog closes";
    // Accepted as proposed: the name gets the filter's suffix.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "accept"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], dir / "show.ods");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "a closed dialog goes";

    dialogs->open_file({"ODS files", "ods", std::nullopt, std::nullopt},
                       [&](std::optional<fs::path> p) { answers.push_back(std::move(p)); });
    dialog = dialogs->open_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("fileMode").toInt(), kOpenFile);
    EXPECT_TRUE(shown_buttons(window).contains("Open")) << shown_buttons(window).join(", ").toStdString();
    EXPECT_FALSE(shown_buttons(window).contains("Save"));
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "reject"));
    QMetaObject::invokeMethod(dialog, "accept");  // a second close answers nothing
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);

    int closed = 0;
    dialogs->show_error("Import failed", "Couldn't import x.ods.", [&] { ++closed; });
    dialog = dialogs->open_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Import failed"));
    EXPECT_EQ(dialog->property("text").toString(), QStringLiteral("Couldn't import x.ods."));
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(closed, 0);
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(closed, 1);
}

// A save that chose a file which is there asks first, naming it; only "Yes" answers with the file.
TEST_F(FileDialogsTest, ASaveOverAFileThatIsThereAsksFirst) {
    QQuickWindow window;
    window.resize(800, 600);
    auto dialogs = std::make_shared<QmlFileDialogs>(*engine, &window);
    nv::test::TempDir dir;
    nv::test::write_file(dir / "show.ods", "old");
    fs::create_directory(dir / "folder.ods");
    struct Case {
        const char* name;
        const char* file;
        std::function<void(QObject&)> answer;  // empty: no question expected
        std::optional<fs::path> want;
    };
    // MessageDialog's Yes and No, and their roles.
    constexpr int kYes = 0x00004000, kNo = 0x00010000, kYesRole = 5, kNoRole = 6;
    const auto click = [](int button) {
        return [button](QObject& q) {
            const QMetaMethod clicked = q.metaObject()->method(q.metaObject()->indexOfSignal(
                "buttonClicked(QPlatformDialogHelper::StandardButton,QPlatformDialogHelper::ButtonRole)"));
            ASSERT_TRUE(clicked.isValid());
            const int role = button == kYes ? kYesRole : kNoRole;
            ASSERT_TRUE(clicked.invoke(&q, Qt::DirectConnection,
                                       QGenericArgument("QPlatformDialogHelper::StandardButton", &button),
                                       QGenericArgument("QPlatformDialogHelper::ButtonRole", &role)));
            QMetaObject::invokeMethod(&q, button == kYes ? "accept" : "reject");
        };
    };
    const Case cases[] = {
        {"Yes replaces", "show.ods", click(kYes), dir / "show.ods"},
        {"No keeps it", "show.ods", click(kNo), std::nullopt},
        {"Escape or a press outside keeps it", "show.ods", [](QObject& q) { QMetaObject::invokeMethod(&q, "reject"); },
         std::nullopt},
        {"a new file is not asked about", "new.ods", {}, dir / "new.ods"},
        {"nor a folder, which no write replaces", "folder.ods", {}, dir / "folder.ods"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<fs::path>> answers;
        dialogs->save_file({"ODS files", "ods", dir.path(), c.file},
                           [&](std::optional<fs::path> p) { answers.push_back(std::move(p)); });
        QPointer<QObject> file = dialogs->open_dialog();
        ASSERT_TRUE(file);
        ASSERT_TRUE(QMetaObject::invokeMethod(file, "accept"));
        if (c.answer) {
            EXPECT_TRUE(answers.empty()) << "answered before the question";
            QPointer<QObject> asked = dialogs->open_dialog();
            ASSERT_TRUE(asked && asked != file);
            EXPECT_TRUE(asked->property("visible").toBool());
            EXPECT_EQ(asked->property("text").toString().toStdString(),
                      "show.ods already exists in " + dir.path().string() + ".\nDo you want to replace it?");
            c.answer(*asked);
            QMetaObject::invokeMethod(asked, "reject");  // a second close answers nothing
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.want);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(nv::test::read_file(dir / "show.ods"), "old") << "the dialogs write nothing themselves";
}

// The window the person works in gets the dialog over it, on top or not: one over the main window
// could open behind it. A tool window (a menu) is no place for one.
TEST_F(FileDialogsTest, ADialogShowsOverTheWindowThatHasTheFocus) {
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        bool over_it;
    };
    const Case cases[] = {
        {"always on top", Qt::Window | Qt::WindowStaysOnTopHint, true},
        {"an ordinary window", Qt::Window, true},
        {"a tool window", Qt::Tool, false},
    };
    for (const Case& c : cases) {
        QQuickWindow main, other;
        main.resize(800, 600);
        other.resize(600, 400);
        other.setFlags(c.flags);
        main.show();
        other.show();
        other.requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; })) << c.name;
        QmlFileDialogs dialogs(*engine, &main);
        dialogs.save_file({"ODS spreadsheet", "ods", std::nullopt, std::nullopt}, [](auto) {});
        ASSERT_TRUE(dialogs.open_dialog()) << c.name;
        EXPECT_EQ(dialogs.open_dialog()->parent(), c.over_it ? static_cast<QObject*>(&other) : &main) << c.name;
        QMetaObject::invokeMethod(dialogs.open_dialog(), "reject");

        main.requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &main; })) << c.name;
        dialogs.open_file({"ODS spreadsheet", "ods", std::nullopt, std::nullopt}, [](auto) {});
        ASSERT_TRUE(dialogs.open_dialog()) << c.name;
        EXPECT_EQ(dialogs.open_dialog()->parent(), &main) << c.name;
        QMetaObject::invokeMethod(dialogs.open_dialog(), "reject");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FileDialogsTest, WithoutAWindowARequestIsCancelledAtOnce) {
    auto window = std::make_unique<QQuickWindow>();
    QmlFileDialogs dialogs(*engine, window.get());
    window.reset();
    log::ScopedCapture capture;
    std::vector<std::optional<fs::path>> answers;
    dialogs.save_file({"CSV Files", "csv", std::nullopt, "a.csv"},
                      [&](std::optional<fs::path> p) { answers.push_back(std::move(p)); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Error showing file dialog: no window to show it over"));
    int closed = 0;
    dialogs.show_error("t", "x", [&] { ++closed; });
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace nv::shell
