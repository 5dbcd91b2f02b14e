#include "app/shell/qt_screen_port.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "qt_app.h"

namespace nv::shell {
namespace {

void settle(QWindow& w, Qt::WindowStates states) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000 && w.windowStates() != states)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The port reads and sets the content's corner; a window that maximised itself is recorded where
// it was before, and so is one that a window manager maximised once it had rested at its place.
TEST(QtScreenPortPlaces, ContentCornerAndTheNormalPlaceOfAMaximisedWindow) {
    testing::qt_app();
    QQuickWindow kept, plain;  // maximised by its own handler, by the window manager
    std::array<Weak<QQuickWindow>, 16> windows{};
    windows[1] = Weak<QQuickWindow>(&kept);
    windows[2] = Weak<QQuickWindow>(&plain);
    QtScreenPort port(windows);
    for (auto* w : {&kept, &plain}) {
        w->resize(400, 300);
        w->show();
    }
    port.set_position(1, 120, 80);
    port.set_position(2, 60, 40);
    auto facts = port.facts(1);
    ASSERT_TRUE(facts);
    EXPECT_EQ(kept.position(), QPoint(120, 80));
    EXPECT_EQ(std::pair(*facts->x, *facts->y), std::pair(120, 80));

    // At once after its move, as the Monitor's double click does it; the other after a rest.
    keep_normal_geometry(&kept);
    kept.showMaximized();
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    plain.showMaximized();
    settle(kept, Qt::WindowMaximized);
    settle(plain, Qt::WindowMaximized);
    ASSERT_NE(kept.geometry(), QRect(120, 80, 400, 300)) << "the platform did not maximise";
    facts = port.facts(1);
    ASSERT_TRUE(facts);
    EXPECT_EQ(std::tuple(*facts->x, *facts->y, facts->content_width, facts->content_height),
              std::tuple(120, 80, 400u, 300u));
    const auto big = port.facts(2);
    ASSERT_TRUE(big);
    EXPECT_EQ(QRect(*big->x, *big->y, int(big->content_width), int(big->content_height)), QRect(60, 40, 400, 300));
}

// A window the restore makes fullscreen is recorded, flag and all, at the place it was given, so
// leaving fullscreen after the next start gives that place back.
TEST(QtScreenPortPlaces, AFullscreenWindowIsRecordedAtItsPlaceBefore) {
    testing::qt_app();
    QQuickWindow full;
    std::array<Weak<QQuickWindow>, 16> windows{};
    windows[1] = Weak<QQuickWindow>(&full);
    QtScreenPort port(windows);
    full.resize(500, 300);
    full.show();
    port.set_position(1, 200, 150);
    port.set_fullscreen(1, 0);
    settle(full, Qt::WindowFullScreen);
    ASSERT_NE(full.geometry(), QRect(200, 150, 500, 300)) << "the platform did not fill the screen";
    const auto facts = port.facts(1);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->fullscreen);
    EXPECT_EQ(std::tuple(*facts->x, *facts->y, facts->content_width, facts->content_height),
              std::tuple(200, 150, 500u, 300u));
    full.showNormal();
    settle(full, Qt::WindowNoState);
    EXPECT_EQ(full.geometry(), QRect(200, 150, 500, 300));
}

}  // namespace
}  // namespace nv::shell
