#include "app/shell/keep_on_screen.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "qt_app.h"

namespace nv::shell {
namespace {

TEST(KeepOnScreen, TheFrameComesInsideTheAreaWithTheLeastTravel) {
    const QRect area(0, 0, 1920, 1080);
    struct Case {
        QRect frame;
        QPoint corner;
    } cases[] = {
        {{100, 50, 600, 400}, {100, 50}},      // inside: stays
        {{1, 675, 602, 426}, {1, 654}},        // bottom past the edge by its frame: up
        {{1500, 900, 602, 426}, {1318, 654}},  // right and bottom
        {{-30, -20, 600, 400}, {0, 0}},        // left and top
        {{400, 300, 2000, 1200}, {0, 0}},      // larger than the area: its top-left edge
        {{0, 0, 1920, 1080}, {0, 0}},          // exactly the area
    };
    for (const auto& c : cases) EXPECT_EQ(fitted_corner(c.frame, area), c.corner) << c.frame.x() << "," << c.frame.y();
    // A second monitor's area, right of the first.
    EXPECT_EQ(fitted_corner({3800, 1000, 600, 400}, {1920, 0, 2560, 1440}), QPoint(3800, 1000));
    EXPECT_EQ(fitted_corner({4400, 1200, 600, 400}, {1920, 0, 2560, 1440}), QPoint(3880, 1040));
}

// The main window's opening 1200 x 900 on a 1280 x 720 screen: shrunk to the area with its frame,
// never below its minimum; a window that fits keeps its size.
TEST(KeepOnScreen, AFrameLargerThanTheAreaShrinksToItAboveTheMinimum) {
    const QRect area(0, 0, 1280, 720);
    struct Case {
        QRect frame;
        QSize content, minimum, want;
    } cases[] = {
        {{0, 0, 1202, 926}, {1200, 900}, {900, 660}, {1200, 694}},   // too tall: by the overflow
        {{0, 0, 1402, 926}, {1400, 900}, {900, 660}, {1278, 694}},   // both sides
        {{0, 0, 1202, 926}, {1200, 900}, {900, 800}, {1200, 800}},   // a minimum past the area holds
        {{0, 0, 602, 426}, {600, 400}, {300, 150}, {600, 400}},      // fits: unchanged
        {{0, 0, 1280, 720}, {1280, 720}, {1, 1}, {1280, 720}},       // exactly the area
    };
    for (const auto& c : cases) EXPECT_EQ(fitted_size(c.frame, c.content, c.minimum, area), c.want) << c.frame.width();
}

TEST(KeepOnScreen, AWindowShownOffItsScreenMovesOnAndOneOnItStays) {
    testing::qt_app();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWindow off, on;
    off.setGeometry(area.right() - 100, area.bottom() - 50, 300, 200);
    on.setGeometry(area.x() + 10, area.y() + 20, 300, 200);
    off.show();
    on.show();
    keep_on_screen(&off);
    keep_on_screen(&on);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500 && off.frameGeometry().bottomRight() != area.bottomRight())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Its frame now ends at the area's corner, its content keeps its size.
    EXPECT_EQ(off.frameGeometry().bottomRight(), area.bottomRight());
    EXPECT_EQ(off.size(), QSize(300, 200));
    EXPECT_EQ(on.geometry(), QRect(area.x() + 10, area.y() + 20, 300, 200));
}

}  // namespace
}  // namespace nv::shell
