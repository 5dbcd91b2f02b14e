// The Monitor's own wiring on the loaded window: its zoom steps and static mode reach the
// monitor's renderers, the mode survives a hide and show, the cards host the monitor's views, and
// "Close" hides the window only after its delay; a Monitor opened on a deck that stands still (at
// its track's end) draws that deck where it stands.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "app/shell/window_models.h"
#include "app/shell/window_set.h"
#include "app/shell/windows/monitor_window.h"
#include "qt_app.h"
#include "ui_setup.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_view.h"

namespace nv::shell {
namespace {

class MonitorWiring : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qt_app();
        waveform::quick::register_qml_types();
        renderers.create_renderers();
        bank = std::make_unique<waveform::quick::WaveformBank>(renderers);
        engine = std::make_unique<QQmlEngine>();
        ui::prepare_engine(*engine);
        auto loaded = WindowSet::load(*engine, [&](WindowId id) {
            QVariantMap extra;
            if (id == WindowId::Monitor)
                extra.insert(QStringLiteral("waveform_bank"), QVariant::fromValue(bank.get()));
            return extra;
        });
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        set = std::move(*loaded);
        init_window_models(*set);
        wire_monitor_window(*set);
        wire_monitor_waveforms(*set, bank.get());
        monitor = set->window(WindowId::Monitor);
    }
    void TearDown() override {
        set.reset();
        engine.reset();
    }
    float zoom(std::size_t d) {
        float z = -1.0f;
        renderers.with_renderer(d, [&](waveform::WaveformRenderer& r) { z = r.zoom; });
        return z;
    }
    bool static_mode(std::size_t d) {
        bool on = false;
        renderers.with_renderer(d, [&](waveform::WaveformRenderer& r) { on = r.static_mode; });
        return on;
    }
    // Cards whose waveform frame draws with a view on the monitor's bank.
    int views(QQuickItem* item) {
        const auto* view = item->objectName() == QStringLiteral("waveform_frame")
                               ? item->property("view").value<QObject*>()
                               : nullptr;
        int n = view && view->property("bank").value<QObject*>() == bank.get() ? 1 : 0;
        for (auto* child : item->childItems()) n += views(child);
        return n;
    }

    waveform::WaveformRenderers renderers;
    std::unique_ptr<waveform::quick::WaveformBank> bank;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowSet> set;
    QQuickWindow* monitor = nullptr;
};

TEST_F(MonitorWiring, ZoomStepsActOnEverySixRenderers) {
    const float start = zoom(0);
    QMetaObject::invokeMethod(monitor, "waveform_zoom", Q_ARG(double, 1.0));
    for (std::size_t d = 0; d < 6; ++d) EXPECT_GT(zoom(d), start) << d;
    QMetaObject::invokeMethod(monitor, "waveform_zoom", Q_ARG(double, 0.0));
    for (std::size_t d = 0; d < 6; ++d) EXPECT_FLOAT_EQ(zoom(d), start) << d;
    QMetaObject::invokeMethod(monitor, "waveform_zoom", Q_ARG(double, -1.0));
    EXPECT_LT(zoom(5), start);
}

TEST_F(MonitorWiring, StaticWaveformsFlipsTheWindowAndTheRenderersAndSurvivesHideAndShow) {
    monitor->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(views(monitor->contentItem()), 4);  // one view per card
    QMetaObject::invokeMethod(monitor, "static_waveforms_toggled");
    QMetaObject::invokeMethod(monitor, "waveform_zoom", Q_ARG(double, 1.0));
    EXPECT_TRUE(monitor->property("static_waveforms").toBool());
    for (std::size_t d = 0; d < 6; ++d) EXPECT_TRUE(static_mode(d)) << d;
    const float zoomed = zoom(0);
    monitor->hide();
    QCoreApplication::processEvents();
    monitor->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor->property("static_waveforms").toBool());
    EXPECT_TRUE(static_mode(0));
    EXPECT_FLOAT_EQ(zoom(0), zoomed);
    QMetaObject::invokeMethod(monitor, "static_waveforms_toggled");
    EXPECT_FALSE(monitor->property("static_waveforms").toBool());
    EXPECT_FALSE(static_mode(3));
}

TEST_F(MonitorWiring, CardsAddedLaterDrawInTheStaticModeSetBefore) {
    monitor->show();
    QCoreApplication::processEvents();
    QMetaObject::invokeMethod(monitor, "static_waveforms_toggled");
    set->bridge(WindowId::Monitor)->set_deck_count(6);
    QCoreApplication::processEvents();
    ASSERT_EQ(views(monitor->contentItem()), 6);
    for (std::size_t d = 0; d < 6; ++d) EXPECT_TRUE(static_mode(d)) << d;
}

// The deck's position arrives while the Monitor is hidden and holds no renderer; the deck then stands
// still, so nothing new comes: the renderer made on opening starts where the deck is, without a glide
// from the track's start.
TEST_F(MonitorWiring, OpenedOnADeckThatStandsStillItDrawsTheDeckWhereItIs) {
    monitor->show();
    QCoreApplication::processEvents();
    monitor->hide();
    QCoreApplication::processEvents();
    ASSERT_FALSE(renderers.has_renderer(0));
    renderers.set_position(0, 180.0);
    monitor->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(renderers.has_renderer(0));
    double target = -1.0, shown = -1.0;
    renderers.with_renderer(0, [&](waveform::WaveformRenderer& r) {
        target = r.target_position;
        shown = r.shown_position;
    });
    EXPECT_DOUBLE_EQ(target, 180.0);
    EXPECT_DOUBLE_EQ(shown, 180.0);
}

TEST_F(MonitorWiring, CloseHidesAfterItsDelay) {
    monitor->show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(monitor, "close_window");
    QTest::qWait(100);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor->isVisible(); }, 2000));
    EXPECT_GE(clock.elapsed(), kMonitorCloseDelayMs);
}

}  // namespace
}  // namespace nv::shell
