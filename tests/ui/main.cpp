#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "app/shell/render_choice.h"
#include "controller/app_bridge.h"
#include "ui_setup.h"

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        (void)nv::shell::choose_render_road();
        nv::controller::register_qml_types();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        nv::ui::prepare_engine(*engine);
        // Where a test may leave pictures of what it drew, for eyes; none unless set.
        engine->rootContext()->setContextProperty("test_artefacts", qEnvironmentVariable("NV_TEST_ARTEFACTS"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "main.moc"
