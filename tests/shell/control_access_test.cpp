// What assistive tools read from the Settings sliders: their range and value.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "qt_app.h"
#include "ui_setup.h"

namespace nv::shell {
namespace {

std::unique_ptr<QQuickWindow> make_window(QQmlEngine& engine, const char* body) {
    QQmlComponent c(&engine);
    c.setData(QByteArray("import QtQuick\nimport Nembra.Ui\nWindow { width: 300; height: 200\n") + body + "\n}",
              QUrl("qrc:/control_access_test.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(c.create()));
    EXPECT_TRUE(window) << c.errorString().toStdString();
    return window;
}

TEST(ControlAccess, SlidersReportTheirRangeAndValue) {
    testing::qt_app();
    QQmlEngine engine;
    ui::prepare_engine(engine);
    auto window = make_window(engine,
                              "SettingsSlider { objectName: \"offset\"; width: 200; from: -200; to: 200; form_value: 25 }\n"
                              "SettingsSlider { objectName: \"plain\"; y: 40; width: 200; form_value: 40 }\n"
                              "SettingsSlider { objectName: \"down\"; y: 80; width: 200; from: 1; to: 0; form_value: 0.5 }");
    ASSERT_TRUE(window);
    struct Case {
        const char* name;
        double minimum, maximum, value;
    };
    for (const Case& c : {Case{"offset", -200, 200, 25}, Case{"plain", 0, 100, 40}, Case{"down", 0, 1, 0.5}}) {
        auto* slider = window->findChild<QQuickItem*>(c.name);
        ASSERT_TRUE(slider) << c.name;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(slider);
        ASSERT_TRUE(access && access->valueInterface()) << c.name;
        EXPECT_DOUBLE_EQ(access->valueInterface()->minimumValue().toDouble(), c.minimum) << c.name;
        EXPECT_DOUBLE_EQ(access->valueInterface()->maximumValue().toDouble(), c.maximum) << c.name;
        EXPECT_DOUBLE_EQ(access->valueInterface()->currentValue().toDouble(), c.value) << c.name;
    }
}

}  // namespace
}  // namespace nv::shell
