#include "app/shell/window_set.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QSignalSpy>

#include "app/shell/qt_screen_port.h"
#include "app/shell/window_models.h"
#include "app/shell/windows/deck_window.h"
#include "app/shell/windows/main_window.h"
#include "app/shell/windows/window_chrome.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

using Windows = test::LoadedWindows;

TEST_F(Windows, EveryWindowExistsHiddenWithItsOwnBridge) {
    std::set<controller::AppBridge*> bridges;
    for (int i = 0; i < kWindowCount; ++i) {
        const auto id = static_cast<WindowId>(i);
        ASSERT_NE(set->window(id), nullptr) << i;
        EXPECT_FALSE(set->window(id)->isVisible()) << i;
        EXPECT_EQ(set->window(id)->property("bridge").value<controller::AppBridge*>(), set->bridge(id));
        bridges.insert(set->bridge(id));
    }
    EXPECT_EQ(bridges.size(), std::size_t(kWindowCount));
    for (std::size_t d = 0; d < 6; ++d) {
        EXPECT_EQ(set->window(deck_window_id(d))->property("deck_index").toInt(), int(d));
        EXPECT_EQ(set->window(deck_window_id(d))->title(), QStringLiteral("Deck %1").arg(d + 1));
        EXPECT_TRUE(set->window(deck_window_id(d))->flags() & Qt::FramelessWindowHint);
    }
    EXPECT_TRUE(set->window(WindowId::Monitor)->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(set->window(WindowId::TimecodeOverlay)->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(set->window(WindowId::Cue)->flags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(set->window(WindowId::Chat)->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(set->window(WindowId::Setlist)->title(), QStringLiteral("Set List"));
    // Right after the models are made every deck shows a zero timecode.
    EXPECT_EQ(set->bridge(WindowId::Monitor)->deck(5)->timecode(), QStringLiteral("00:00:00:00"));
}

TEST_F(Windows, DisplayOptionsReachEveryDeckShowingWindow) {
    settings::Settings s;
    s.deck_count = 6;
    s.waveform_cues = false;
    push_display_options(*set, s);
    for (const WindowId id : {WindowId::Main, WindowId::Monitor, WindowId::ControlPad, WindowId::Deck6})
        EXPECT_EQ(set->bridge(id)->deck_count(), 6);
    EXPECT_FALSE(set->bridge(WindowId::Deck2)->deck_option_b());
    s.deck_count = 5;  // anything but 6 shows four
    s.two_decks_mode = true;
    push_display_options(*set, s);
    EXPECT_EQ(set->bridge(WindowId::Main)->deck_count(), 4);
    EXPECT_EQ(set->bridge(WindowId::Deck1)->visible_deck_count(), 2);
}

TEST_F(Windows, OpenEntriesShowAtTheDefaultSizeAndASecondOpenOnlyRaises) {
    WiringPorts ports;
    wire_open_entries(*set, ports);
    struct Entry {
        const char* signal;
        WindowId id;
        QSize size;
    };
    const Entry entries[] = {
        {"open_setlist", WindowId::Setlist, {600, 400}},
        {"open_actions", WindowId::Data, {500, 450}},
        {"open_feedback", WindowId::Feedback, {400, 350}},
        {"open_cue_list", WindowId::CueList, {600, 400}},
        {"open_timecode_overlay", WindowId::TimecodeOverlay, {700, 200}},
        {"open_control_pad", WindowId::ControlPad, {600, 300}},
        {"open_cue_window", WindowId::Cue, {400, 400}},
        {"open_chat", WindowId::Chat, {600, 500}},
        {"open_monitor", WindowId::Monitor, {1280, 720}},
    };
    QQuickWindow* main = set->window(WindowId::Main);
    for (const auto& e : entries) {
        QQuickWindow* w = set->window(e.id);
        w->resize(900, 700);
        ASSERT_TRUE(QMetaObject::invokeMethod(main, e.signal)) << e.signal;
        EXPECT_TRUE(w->isVisible()) << e.signal;
        // The default size, raised to what the window's content needs (the Actions window's dates).
        const QSize opened = e.size.expandedTo(w->minimumSize());
        EXPECT_EQ(w->size(), opened) << e.signal;
        w->resize(910, 710);
        QMetaObject::invokeMethod(main, e.signal);
        EXPECT_EQ(w->size(), QSize(910, 710)) << e.signal << ": a shown window keeps its size";
        w->hide();
        QMetaObject::invokeMethod(main, e.signal);
        EXPECT_EQ(w->size(), opened) << e.signal << ": back at the default after a close";
    }
    // The Timecode B and MIDI mapping windows keep the user's size.
    set->window(WindowId::TimecodeB)->resize(433, 222);
    QMetaObject::invokeMethod(main, "open_timecode_b");
    EXPECT_EQ(set->window(WindowId::TimecodeB)->size(), QSize(433, 222));
    // The data window's export range covers the last four hours.
    const auto start = set->window(WindowId::Data)->property("history_start").toList();
    const auto end = set->window(WindowId::Data)->property("history_end").toList();
    ASSERT_EQ(start.size(), 6);
    const QDateTime from(QDate(start[0].toInt(), start[1].toInt(), start[2].toInt()),
                         QTime(start[3].toInt(), start[4].toInt(), start[5].toInt()));
    const QDateTime to(QDate(end[0].toInt(), end[1].toInt(), end[2].toInt()),
                       QTime(end[3].toInt(), end[4].toInt(), end[5].toInt()));
    EXPECT_EQ(from.secsTo(to), 14'400);
}

TEST_F(Windows, DeckWindowActionsRunTheMainHandlerOnceAndNothingOnceMainIsGone) {
    std::vector<int> reloads;
    WiringPorts ports;
    ports.deck.deck_command = [&](msg::DeckCommand c) {
        if (auto* r = std::get_if<msg::deck_command::ReloadDeck>(&c)) reloads.push_back(r->deck);
    };
    wire_deck_actions(*set, ports);
    wire_deck_windows(*set);
    controller::AppBridge* deck3 = set->bridge(WindowId::Deck3);
    emit deck3->reload_deck(3);
    emit set->bridge(WindowId::Main)->reload_deck(3);
    EXPECT_EQ(reloads, (std::vector<int>{3, 3}));

    // Pop-out copies the main window's deck row and shows the window once.
    set->bridge(WindowId::Main)->deck(2)->set_title(QStringLiteral("Third"));
    set->bridge(WindowId::Main)->set_live_deck(3);
    emit deck3->popout_deck(3);
    EXPECT_TRUE(set->window(WindowId::Deck3)->isVisible());
    EXPECT_EQ(deck3->deck(2)->title(), QStringLiteral("Third"));
    EXPECT_EQ(deck3->live_deck(), 3);

    // The main window gone: a deck window's action reaches nothing.
    delete set->window(WindowId::Main);
    emit deck3->reload_deck(3);
    EXPECT_EQ(reloads.size(), 2u);
}

TEST_F(Windows, ChromeKeepsTheMinimumSizesAndCloseHides) {
    wire_window_chrome(*set);
    struct Case {
        WindowId id;
        double w, h;
        QSize size;
    };
    const Case cases[] = {
        {WindowId::Cue, 100, 50, {120, 80}},
        {WindowId::Monitor, 2000, 1000, {2000, 1000}},
        {WindowId::Monitor, 1000, 1000, {1280, 1000}},
        {WindowId::TimecodeOverlay, std::nan(""), 300, {420, 300}},
    };
    for (const auto& c : cases) {
        QQuickWindow* w = set->window(c.id);
        QMetaObject::invokeMethod(w, "resize_window", Q_ARG(double, c.w), Q_ARG(double, c.h));
        EXPECT_EQ(w->size(), c.size) << c.w << "x" << c.h;
    }
    // A deck window keeps at least 300 x 150, more where its shown view needs it.
    QQuickWindow* narrowed = set->window(WindowId::Deck1);
    QMetaObject::invokeMethod(narrowed, "resize_window", Q_ARG(double, 100), Q_ARG(double, 50));
    EXPECT_EQ(narrowed->width(), 300);
    EXPECT_GE(narrowed->height(), 150);
    EXPECT_GE(narrowed->height(), narrowed->minimumHeight());
    // Only the window system's resize zones are shown; a narrow deck window keeps room for its
    // compact view's footer.
    for (const WindowId id : {WindowId::Cue, WindowId::Deck1, WindowId::Deck6}) {
        EXPECT_TRUE(set->window(id)->property("show_resize_handles").toBool());
        EXPECT_FALSE(set->window(id)->property("show_resize_grips").toBool());
    }
    QQuickWindow* deck = set->window(WindowId::Deck2);
    deck->show();
    QMetaObject::invokeMethod(deck, "close_window");
    EXPECT_FALSE(deck->isVisible());
}

// A restored fullscreen monitor shows its button in the fullscreen state, as a toggled one does.
TEST_F(Windows, AFullscreenRestoreSetsTheMonitorsFlag) {
    std::array<Weak<QQuickWindow>, 16> windows{};
    windows[0] = set->weak(WindowId::Monitor);
    QtScreenPort port(windows);
    port.set_fullscreen(0, 0);
    EXPECT_TRUE(set->window(WindowId::Monitor)->property("is_fullscreen").toBool());
}

}  // namespace
}  // namespace nv::shell
