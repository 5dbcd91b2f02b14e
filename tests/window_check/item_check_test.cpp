// The item check on small windows, each showing one fault a person would see, beside the same
// window mended: the fault is found, and the mended window passes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "item_check.h"
#include "shell/qt_app.h"

namespace nv::window_check {
namespace {

struct Fixture {
    const char* name;
    const char* faulty;  // the window's items, with the fault
    const char* mended;  // the same window as a person would have it
    Kind kind;           // what the check finds in the faulty one
    const char* text;    // and on which text
};

// A button as the program draws one: a bordered face under a press area, the label on top.
#define NV_BUTTON(WIDTH, LABEL, EXTRA)                                                              \
    "Item { x: 20; y: 20; width: " WIDTH "; height: 30;"                                           \
    "  MouseArea { anchors.fill: parent }"                                                        \
    "  Rectangle { anchors.fill: parent; color: '#1f1f1f'; border.width: 2; border.color: '#646464' }" \
    "  Text { width: parent.width; height: 30; text: '" LABEL "'; font.pixelSize: 15;"            \
    "         horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; " EXTRA " } }"

const Fixture kFixtures[] = {
    {"a panel drawn later over part of a text",
     "Text { x: 10; y: 10; text: 'Metronome Offset'; font.pixelSize: 15 }"
     "Rectangle { x: 60; y: 0; width: 200; height: 40; color: '#202020' }",
     "Text { x: 10; y: 10; text: 'Metronome Offset'; font.pixelSize: 15 }"
     "Rectangle { x: 10; y: 40; width: 200; height: 40; color: '#202020' }",
     Kind::Covered, "Metronome Offset"},
    {"a row wider than the list that only scrolls up and down",
     "ListView { width: 150; height: 100; clip: true; model: 3;"
     "  delegate: Text { text: 'Routing Matrix channel ' + index; font.pixelSize: 15 } }",
     "ListView { width: 250; height: 100; clip: true; model: 3;"
     "  delegate: Text { text: 'Routing Matrix channel ' + index; font.pixelSize: 15 } }",
     Kind::Clipped, "Routing Matrix channel 0"},
    {"a label wider than its button's face", NV_BUTTON("50", "Monitor", ""), NV_BUTTON("80", "Monitor", ""),
     Kind::PastFace, "Monitor"},
    {"a label fitted to its button below a readable size",
     NV_BUTTON("20", "Hot 8", "fontSizeMode: Text.HorizontalFit; minimumPixelSize: 1"),
     NV_BUTTON("50", "Hot 8", "fontSizeMode: Text.HorizontalFit; minimumPixelSize: 1"), Kind::TooSmall, "Hot 8"},
    // A card of a zoomed graph: the 12 px title is drawn at 12 x 0.5 x 1.5 = 9 px.
    {"a text shown under scales that draw it below a readable size",
     "Item { scale: 1.5; transformOrigin: Item.TopLeft; width: 200; height: 100;"
     "  Item { scale: 0.5; transformOrigin: Item.TopLeft; width: 200; height: 100;"
     "    Text { x: 10; y: 10; text: 'Send OSC'; font.pixelSize: 12 } } }",
     "Item { scale: 1.5; transformOrigin: Item.TopLeft; width: 200; height: 100;"
     "  Item { scale: 0.6; transformOrigin: Item.TopLeft; width: 200; height: 100;"
     "    Text { x: 10; y: 10; text: 'Send OSC'; font.pixelSize: 12 } } }",
     Kind::TooSmall, "Send OSC"},
};

std::unique_ptr<QQuickWindow> window_of(QQmlEngine& engine, const char* items) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nWindow { width: 300; height: 200; color: 'black'\n") + items + "\n}",
                      QUrl(QStringLiteral("fixture.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) ADD_FAILURE() << component.errorString().toStdString();
    else {
        window->show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    return window;
}

std::vector<Finding> findings_in(QQuickWindow& window) {
    const Rules rules{[](const QString&) { return false; }, [](const QQuickItem*) { return false; }};
    return check_items(window, rules);
}

TEST(ItemCheck, EachFaultIsFoundAndItsMendPasses) {
    shell::testing::qt_app();
    QQmlEngine engine;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const auto faulty = window_of(engine, f.faulty);
        const auto mended = window_of(engine, f.mended);
        ASSERT_TRUE(faulty && mended);
        const auto found = findings_in(*faulty);
        const bool seen = std::any_of(found.begin(), found.end(), [&](const Finding& x) {
            return x.kind == f.kind && x.text == QString::fromLatin1(f.text);
        });
        EXPECT_TRUE(seen) << "expected " << kind_name(f.kind).toStdString() << " on \"" << f.text << "\", found "
                          << found.size();
        for (const auto& x : findings_in(*mended))
            ADD_FAILURE() << "mended window: " << kind_name(x.kind).toStdString() << " \"" << x.text.toStdString()
                          << "\" " << x.detail.toStdString();
    }
}

}  // namespace
}  // namespace nv::window_check
