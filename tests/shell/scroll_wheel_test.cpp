// Wheel events as the platform delivers them reach a list through the shared scroll bar: a mouse
// notch moves the desktop's lines, a touchpad's pixels move it as given, and the bar follows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "qt_app.h"

namespace nv::shell {
namespace {

constexpr char kList[] = R"(import QtQuick
import Nembra.Ui
Window {
    width: 300
    height: 300
    ListView {
        id: list
        objectName: "list"
        width: 300
        height: 200
        model: 50
        delegate: Rectangle { width: 300; height: 40 }
    }
    ScrollBar { objectName: "bar"; width: 300; height: 200; view: list; line: 40 }
})";

TEST(ScrollWheel, NotchesMoveTheDesktopsLinesAndTouchpadPixelsMoveAsGiven) {
    testing::qt_app();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kList, QUrl(QStringLiteral("qrc:/scroll_wheel_test.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* list = window->findChild<QQuickItem*>("list");
    auto* bar = window->findChild<QQuickItem*>("bar");
    ASSERT_TRUE(list && bar);

    const qreal notch = QGuiApplication::styleHints()->wheelScrollLines() * 40.0;
    // 50 rows of 40 in 200: the end is at 1800.
    struct Case {
        const char* tag;
        QPoint pixel, angle;
        Qt::ScrollPhase phase;
        qreal from, to;
    };
    const Case cases[] = {
        {"a notch down", {}, {0, -120}, Qt::NoScrollPhase, 0, notch},
        {"a notch up", {}, {0, 120}, Qt::NoScrollPhase, 400, 400 - notch},
        {"a notch at the end", {}, {0, -120}, Qt::NoScrollPhase, 1780, 1800},
        {"touchpad pixels down", {0, -7}, {0, -56}, Qt::ScrollUpdate, 100, 107},
        {"touchpad pixels up", {0, 13}, {0, 104}, Qt::ScrollUpdate, 100, 87},
        {"touchpad past the start", {0, 400}, {0, 3200}, Qt::ScrollUpdate, 100, 0},
    };
    for (const Case& c : cases) {
        list->setProperty("contentY", c.from);
        const QPointF at(150, 100);
        QWheelEvent event(at, window->mapToGlobal(at), c.pixel, c.angle, Qt::NoButton, Qt::NoModifier, c.phase,
                          false, c.pixel.isNull() ? Qt::MouseEventNotSynthesized : Qt::MouseEventSynthesizedBySystem);
        QCoreApplication::sendEvent(window.get(), &event);
        EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), c.to) << c.tag;
        EXPECT_DOUBLE_EQ(bar->property("scroll_offset").toReal(), -c.to) << c.tag;
        EXPECT_TRUE(event.isAccepted()) << c.tag;
    }
}

}  // namespace
}  // namespace nv::shell
