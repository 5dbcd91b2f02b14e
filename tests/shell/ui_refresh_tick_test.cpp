#include "app/shell/ui_refresh_tick.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWindow>
#include <cmath>

#include "qt_app.h"

namespace nv::shell {
namespace {

// A Timecode B window stand-in with the properties the tick writes.
class TimecodeBStandIn : public QWindow {
public:
    TimecodeBStandIn() {
        setProperty("timecode_text", QString());
        setProperty("selected_deck", 0);
        setProperty("deck_count", 0);
        setProperty("timecode_active", false);
    }
};

struct Rig {
    bool qt = (testing::qt_app(), true);  // before any Qt object below
    std::shared_ptr<deck::SharedDeckState> decks = std::make_shared<deck::SharedDeckState>();
    core::Sender<msg::DeckCommand> toggles;
    controller::AppBridge main, monitor, overlay;
    std::array<controller::AppBridge, 6> deck_bridges;
    std::array<QWindow, 6> deck_windows;
    QWindow overlay_window;
    TimecodeBStandIn timecode_b;
    std::unique_ptr<UiRefreshTick> tick;
    int overviews_asked = 0;

    Rig() {
        main.init_deck_models();
        monitor.init_deck_models();
        RefreshTargets t;
        t.main = Weak<controller::AppBridge>(&main);
        t.monitor = Weak<controller::AppBridge>(&monitor);
        t.overlay = Weak<controller::AppBridge>(&overlay);
        for (std::size_t i = 0; i < 6; ++i) {
            deck_bridges[i].init_deck_models();
            t.deck_bridges[i] = Weak<controller::AppBridge>(&deck_bridges[i]);
            t.deck_windows[i] = Weak<QWindow>(&deck_windows[i]);
        }
        t.overlay_window = Weak<QWindow>(&overlay_window);
        t.timecode_b = Weak<QWindow>(&timecode_b);
        auto [tx, rx] = core::make_channel<msg::DeckCommand>();
        toggles = tx;
        tick = std::make_unique<UiRefreshTick>(decks, std::move(rx), std::move(t), [this](std::size_t) {
            ++overviews_asked;
            return std::optional<QImage>();
        });
    }
    void at(std::size_t deck, double time, double length = 300, double bpm = 128, int beat = 1) {
        auto& r = decks->deck_records[deck];
        r.position.store(time);
        r.length.store(length);
        r.bpm.store(bpm);
        r.beat.store(static_cast<std::uint8_t>(beat));
    }
    QString text(std::size_t deck) { return main.deck(int(deck))->timecode(); }
    // One tick with the clock at `ms`.
    void tick_at(core::ManualClock& clock, int ms) {
        clock.advance(std::chrono::milliseconds(ms) - clock.now().time_since_epoch());
        tick->tick();
    }
};

TEST(UiRefreshTick, DeckTextsAtEachFrameRate) {
    struct Case {
        double fps, time;
        const char* text;
    };
    const Case cases[] = {
        {24, 61.5, "00:01:01:12"},     {25, 3723.16, "01:02:03:04"},
        {30, 0.95, "00:00:00:29"},     {30, 0.99, "00:00:01:00"},  // never "00:00:00:30"
        {29.97, 60.06, "00:01:00:02"},                             // drop-frame: labels 00 and 01 skipped at the minute
        {30, -0.5, "00:00:00:00"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.decks->frame_rate.store(c.fps);
        rig.at(0, c.time);
        rig.tick->tick();
        EXPECT_EQ(rig.text(0).toStdString(), c.text) << c.fps << " " << c.time;
    }
}

TEST(UiRefreshTick, RowsProgressTempoBeatAndTheMonitor) {
    Rig rig;
    rig.at(1, 150, 300, 126.5, 3);
    rig.at(2, 10, 0);  // no length: no progress
    rig.tick->tick();
    EXPECT_DOUBLE_EQ(rig.main.deck(1)->progress(), 0.5);
    EXPECT_DOUBLE_EQ(rig.main.deck(1)->bpm(), 126.5);
    EXPECT_EQ(rig.main.deck(1)->beat(), 3);
    EXPECT_DOUBLE_EQ(rig.main.deck(2)->progress(), 0.0);
    EXPECT_EQ(rig.monitor.deck(1)->timecode(), QStringLiteral("00:02:30:00"));
    EXPECT_EQ(rig.monitor.deck(1)->beat(), 3);
    // A hidden deck window is left alone; a shown one follows its deck.
    EXPECT_EQ(rig.deck_bridges[1].deck(1)->timecode(), QStringLiteral("00:00:00:00"));
    rig.deck_windows[1].show();
    rig.tick->tick();
    EXPECT_EQ(rig.deck_bridges[1].deck(1)->timecode(), QStringLiteral("00:02:30:00"));
    EXPECT_EQ(rig.overviews_asked, 12);
}

TEST(UiRefreshTick, RemainingModeFlipsOncePerTick) {
    Rig rig;
    rig.at(0, 100, 300);
    rig.at(3, 10, 0);
    (void)rig.toggles.send(msg::deck_command::ToggleDeckFlag{1});
    (void)rig.toggles.send(msg::deck_command::ToggleDeckFlag{1});
    (void)rig.toggles.send(msg::deck_command::ToggleDeckFlag{4});
    (void)rig.toggles.send(msg::deck_command::ToggleDeckFlag{9});  // no such deck
    rig.tick->tick();
    EXPECT_EQ(rig.text(0), QStringLiteral("00:03:20:00"));
    rig.tick->tick();
    EXPECT_EQ(rig.text(0), QStringLiteral("00:01:40:00"));
    rig.tick->tick();
    EXPECT_TRUE(rig.tick->remaining(3));
    EXPECT_EQ(rig.text(3), QStringLiteral("00:00:00:00"));  // remaining of a track without length
    rig.tick->tick();
    EXPECT_FALSE(rig.tick->remaining(0));
    // Progress always counts what has played.
    EXPECT_NEAR(rig.main.deck(0)->progress(), 1.0 / 3.0, 1e-6);
}

TEST(UiRefreshTick, TimecodeBAndTheOverlay) {
    Rig rig;
    rig.decks->on_air.store(1);
    rig.decks->deck_count.store(0);
    rig.decks->timecode_b_deck.store(3);
    rig.decks->live_time.store(5.0);
    rig.timecode_b.show();
    rig.overlay_window.show();
    rig.tick->tick();
    EXPECT_EQ(rig.timecode_b.property("timecode_text").toString(), QStringLiteral("--:--:--:--"));
    EXPECT_FALSE(rig.timecode_b.property("timecode_active").toBool());  // not available: off even on air
    EXPECT_EQ(rig.timecode_b.property("deck_count").toInt(), 1);
    EXPECT_EQ(rig.timecode_b.property("selected_deck").toInt(), 3);
    EXPECT_EQ(rig.overlay.timecode_text(), QStringLiteral("00:00:05:00"));
    EXPECT_TRUE(rig.overlay.live());
    // A live deck that follows no source: its own time, not lit, never the last live deck's.
    rig.main.deck(1)->set_filter_index(-1);
    rig.main.set_live_deck(2);
    rig.tick->tick();
    EXPECT_EQ(rig.overlay.timecode_text(), rig.main.deck(1)->timecode());
    EXPECT_NE(rig.overlay.timecode_text(), QStringLiteral("00:00:05:00"));
    EXPECT_FALSE(rig.overlay.live());
    rig.main.deck(1)->set_filter_index(0);
    rig.tick->tick();
    EXPECT_EQ(rig.overlay.timecode_text(), QStringLiteral("00:00:05:00"));
    EXPECT_TRUE(rig.overlay.live());
    rig.decks->timecode_b_valid.store(1);
    rig.decks->timecode_b_time.store(61.0);
    rig.decks->deck_count.store(9);
    rig.tick->tick();
    EXPECT_EQ(rig.timecode_b.property("timecode_text").toString(), QStringLiteral("00:01:01:00"));
    EXPECT_TRUE(rig.timecode_b.property("timecode_active").toBool());
    EXPECT_EQ(rig.timecode_b.property("deck_count").toInt(), 6);
}

// The main window's refresh clock takes the tick's time in each tick that moves a deck and in
// every tick while on air; a tick with nothing new writes none.
TEST(UiRefreshTick, RefreshClockWhenADeckMovesOrOnAir) {
    Rig rig;
    core::ManualClock clock;
    rig.tick->set_clock(clock);
    const auto tick_at = [&](int ms) {
        rig.tick_at(clock, ms);
        return rig.main.tick_time();
    };
    rig.at(0, 10.0);
    EXPECT_DOUBLE_EQ(tick_at(1000), 1000.0);
    EXPECT_DOUBLE_EQ(tick_at(1030), 1000.0);  // nothing moved
    rig.at(0, 10.5);
    EXPECT_DOUBLE_EQ(tick_at(1060), 1060.0);
    rig.at(3, 0.0, 300, 128, 2);  // only a beat
    EXPECT_DOUBLE_EQ(tick_at(1090), 1090.0);
    rig.main.set_live(true);
    EXPECT_DOUBLE_EQ(tick_at(1120), 1120.0);
    EXPECT_DOUBLE_EQ(tick_at(1150), 1150.0);
    rig.main.set_live(false);
    EXPECT_DOUBLE_EQ(tick_at(1180), 1150.0);
}

// The Monitor and the shown deck windows take the same clock while a downbeat fade runs in them:
// from the tick a beat leaves the downbeat, written before that row so the fade starts from it, to
// the first tick at or past the fade's 200 ms. Other ticks, and on air alone, write them none, and a
// hidden deck window takes none.
TEST(UiRefreshTick, OtherWindowsTakeTheClockWhileADownbeatFades) {
    Rig rig;
    core::ManualClock clock;
    rig.tick->set_clock(clock);
    rig.deck_windows[1].show();
    std::vector<double> clock_at_beat;  // the deck window's clock as its row's beat changes
    QObject::connect(rig.deck_bridges[1].deck(1), &controller::DeckState::beatChanged,
                     [&] { clock_at_beat.push_back(rig.deck_bridges[1].tick_time()); });
    const auto step = [&](int ms, double position, int beat) {
        rig.at(1, position, 300, 128, beat);
        rig.tick_at(clock, ms);
        return std::pair(rig.monitor.tick_time(), rig.deck_bridges[1].tick_time());
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    struct Step {
        int ms;
        double position;
        int beat;
        double monitor, deck_window;
    };
    const Step steps[] = {
        {2000, 10.00, 1, nan, nan},     // the downbeat lights: nothing fades
        {2030, 10.03, 1, nan, nan},     // moving on the downbeat
        {2060, 10.06, 2, 2060, 2060},   // it leaves the downbeat: the fade starts
        {2090, 10.09, 2, 2090, 2090},   // and steps with each tick
        {2240, 10.24, 2, 2240, 2240},   // the last step before its end
        {2270, 10.27, 3, 2270, 2270},   // at or past 200 ms: the step that ends it
        {2300, 10.30, 3, 2270, 2270},   // then the clock is left alone
        {2330, 10.30, 3, 2270, 2270},   // nothing moved
        {2360, 10.36, 1, 2270, 2270},   // the next downbeat lights
        {2390, 10.39, 0, 2390, 2390},   // no beat known: its box goes grey, fading too
    };
    for (const auto& s : steps) {
        const auto [monitor, deck_window] = step(s.ms, s.position, s.beat);
        EXPECT_TRUE(same(monitor, s.monitor)) << s.ms << ": " << monitor;
        EXPECT_TRUE(same(deck_window, s.deck_window)) << s.ms << ": " << deck_window;
    }
    EXPECT_TRUE(std::isnan(rig.deck_bridges[0].tick_time()));
    // The row that starts a fade is written after the clock of its tick.
    ASSERT_GE(clock_at_beat.size(), 2u);
    EXPECT_DOUBLE_EQ(clock_at_beat[1], 2060.0);
    // A fade in one deck gives its clock to the windows that show that deck only, and on air alone
    // gives the others none.
    rig.at(1, 10.60, 300, 128, 0);
    rig.tick_at(clock, 2600);  // ends the last fade
    rig.main.set_live(true);
    rig.at(3, 50.0, 300, 128, 1);
    rig.tick_at(clock, 2630);
    rig.at(3, 50.03, 300, 128, 2);
    rig.tick_at(clock, 2660);
    EXPECT_DOUBLE_EQ(rig.monitor.tick_time(), 2660.0);
    EXPECT_DOUBLE_EQ(rig.deck_bridges[1].tick_time(), 2600.0);
    rig.tick_at(clock, 2690);
    EXPECT_DOUBLE_EQ(rig.main.tick_time(), 2690.0);
    EXPECT_DOUBLE_EQ(rig.monitor.tick_time(), 2660.0);
}

TEST(UiRefreshTick, AnUnchangedTickEmitsNoChangeSignal) {
    Rig rig;
    for (std::size_t d = 0; d < 6; ++d) rig.at(d, 12.3 * double(d + 1), 400, 120 + double(d), int(d % 4) + 1);
    rig.at(2, 20.0, 400, std::nan(""));  // a tempo that never compares equal to itself
    rig.deck_windows[2].show();
    rig.timecode_b.show();
    rig.overlay_window.show();
    rig.tick->tick();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const auto watch = [&](QObject* object) {
        const QMetaObject* meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() == QMetaMethod::Signal && m.name().endsWith("Changed"))
                spies.push_back(std::make_unique<QSignalSpy>(object, m));
        }
    };
    for (auto* b : {&rig.main, &rig.monitor, &rig.overlay, &rig.deck_bridges[2]}) {
        watch(b);
        for (int d = 0; d < b->deck_rows(); ++d) watch(b->deck(d));
    }
    watch(&rig.timecode_b);
    rig.tick->tick();
    rig.tick->tick();
    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
}

}  // namespace
}  // namespace nv::shell
