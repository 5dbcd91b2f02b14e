#include "qt_app.h"

#include "app/shell/render_choice.h"
#include "controller/app_bridge.h"

namespace nv::shell::testing {

QGuiApplication& qt_app() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QSG_RENDER_LOOP", "basic");
        auto* a = new QGuiApplication(argc, argv);
        (void)choose_render_road();
        controller::register_qml_types();
        return a;
    }();
    return *app;
}

}  // namespace nv::shell::testing
