// A window whose graphics interface cannot start, in a process of its own: the graphics interface
// is forced on an X server whose OpenGL is blocked, which Qt Quick answers with an abort unless
// the scene graph error is handled. Every window, made before the watch or after it, is reported once in the
// log and in one error dialog, after the failed frame, and the program carries on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <memory>
#include <string>
#include <vector>

#include "app/program_harness.h"
#include "app/shell/scene_graph_errors.h"
#include "web/log_capture.h"

namespace nv::shell {
namespace {

struct Shown {
    std::string title, text;
};

class RecordedDialogs final : public project::FileDialogs {
public:
    std::vector<Shown> shown;
    void open_file(const project::FileDialogRequest&, project::FileChosen done) override { done(std::nullopt); }
    void save_file(const project::FileDialogRequest&, project::FileChosen done) override { done(std::nullopt); }
    void ask_replace(const std::filesystem::path&, std::function<void(bool)> answer) override { answer(false); }
    void show_error(const std::string& title, const std::string& text, std::function<void()> closed) override {
        shown.push_back({title, text});
        if (closed) closed();
    }
};

QGuiApplication& app_without_opengl() {
    static int argc = 1;
    static char name[] = "test_shell_scene_graph";
    static char* argv[] = {name, nullptr};
    static test::Xvfb x;
    static QGuiApplication* app = [] {
        qputenv("DISPLAY", QByteArray::fromStdString(x.display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        qputenv("QSG_RENDER_LOOP", "basic");
        auto* a = new QGuiApplication(argc, argv);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        return a;
    }();
    return *app;
}

void process_for(int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(SceneGraphErrors, AWindowThatCannotDrawIsReportedOnceAndNothingAborts) {
    app_without_opengl();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "no X server";
    web::test::LogCapture log;
    QQuickWindow before;  // made before the watch
    before.setTitle(QStringLiteral("Before"));
    SceneGraphErrors errors;
    auto dialogs = std::make_shared<RecordedDialogs>();
    errors.report_to(dialogs);
    QQuickWindow after;  // made after it
    after.setTitle(QStringLiteral("Main \x01 window"));
    for (QQuickWindow* w : {&before, &after}) {
        w->resize(200, 100);
        w->show();
    }
    process_for(3000, [&] { return dialogs->shown.size() >= 2; });
    // Frames asked for again find the same failure: still one report per window.
    before.update();
    after.update();
    process_for(300, [] { return false; });

    ASSERT_EQ(dialogs->shown.size(), 2u);
    for (const Shown& s : dialogs->shown) {
        EXPECT_EQ(s.title, "NembraViewer3");
        EXPECT_NE(s.text.find("cannot draw: "), std::string::npos) << s.text;
        EXPECT_NE(s.text.find("NEMBRA_RENDERER=software"), std::string::npos) << s.text;
    }
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3: Window \"Before\" cannot draw (no graphics context): "), 1u);
    // The title is escaped in the log, as every outside text is.
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3: Window \"Main \\x01 window\" cannot draw (no graphics context): "),
              1u);
}

}  // namespace
}  // namespace nv::shell
