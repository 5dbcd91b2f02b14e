// The deck views the windows make (styles 0-5; loop and ticks, static mode, and glow on and off
// with a loop) on an X server with software GL, or under the software scene graph: each
// screenshot must match cpu_raster of the same renderer state. Under the software scene graph the views show cpu_raster's own
// pictures, so there they must equal it; the shaders' road may differ at the edges of lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "fixtures.h"
#include "waveform/quick/test_track.h"
#include "testsupport/temp_dir.h"
#include "waveform/cpu_raster.h"
#include "waveform/quick/frame_pacer.h"
#include "waveform/quick/waveform_view.h"
#include "web/log_capture.h"

namespace nv::waveform {
namespace {

QString g_artefacts;

constexpr int kViewW = 420;
constexpr int kViewH = 90;
constexpr int kGap = 10;

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QImage oracle_image(const std::vector<std::uint8_t>& px, int w, int h) {
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), px.data() + static_cast<std::size_t>(y) * w * 4, w * 4);
    return img;
}

// Share of pixels of `a` that have a pixel of `b` within one pixel and 24/255 on every channel.
double matched_share(const QImage& a, const QImage& b) {
    long matched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= b.width() || yy >= b.height()) continue;
                    const QRgb q = b.pixel(xx, yy);
                    ok = std::abs(qRed(p) - qRed(q)) <= 24 && std::abs(qGreen(p) - qGreen(q)) <= 24 &&
                         std::abs(qBlue(p) - qBlue(q)) <= 24;
                }
            matched += ok;
        }
    return static_cast<double>(matched) / (a.width() * a.height());
}

// Pixels of `a` and `b` (the same size) that differ by more than 1/255 on a channel, where they
// stand; no neighbour counts.
long differing_pixels(const QImage& a, const QImage& b) {
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                         std::abs(qBlue(p) - qBlue(q)) > 1;
        }
    return differing;
}

bool software_road(QQuickWindow* window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

double mean_error(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

QImage diff_image(const QImage& a, const QImage& b) {
    QImage d(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            d.setPixel(
                x, y,
                qRgb(std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))));
        }
    return d;
}

// Over the pixels where `oracle` and `other` (a picture without something the oracle has)
// differ clearly: the view's mean error to each. A view that drew the thing stands nearer the oracle.
std::pair<double, double> errors_where_they_differ(const QImage& view, const QImage& oracle, const QImage& other) {
    double to_oracle = 0, to_other = 0;
    long n = 0;
    const auto err = [](QRgb p, QRgb q) {
        return (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))) / 3.0;
    };
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) {
            const QRgb o = oracle.pixel(x, y), t = other.pixel(x, y), v = view.pixel(x, y);
            if (err(o, t) <= 24) continue;
            to_oracle += err(v, o);
            to_other += err(v, t);
            ++n;
        }
    return n ? std::pair{to_oracle / n, to_other / n} : std::pair{0.0, 0.0};
}

struct ViewSetup {
    std::int32_t style;
    bool loop;
    bool static_mode;
    bool glow;  // the window's Glow setting, through the view's bank
    float zoom;
    double position;
};

// Each view is the one a deck's waveform cell makes, placed as the cell places it (bank and deck,
// glow from the bank's style), with a bank of its own so that Glow differs from view to view as it
// does from setting to setting.
TEST(WaveformView, ScreenshotsMatchTheCpuRaster) {
    nv::test::TempDir dir;
    write_track(dir.path());
    const std::vector<ViewSetup> setups{
        {0, true, false, false, 12.0f, 10.0},  // loop and ticks
        {1, false, false, false, 3.0f, 20.0},  // ticks thinned to bars
        {2, false, true, false, 1.0f, 15.0},   // static: whole track, grey left of the playhead
        {3, false, false, false, 40.0f, 5.0}, {4, true, false, false, 0.5f, 30.0},  // zoomed out: a decimated level
        {5, true, false, true, 12.0f, 12.0},  // HSV style with glow, the loop sharp above
        {0, true, false, true, 12.0f, 10.0},  // the first view with glow: glow and the same loop
        {2, false, true, true, 1.0f, 15.0},   // static with glow
    };
    const int count = static_cast<int>(setups.size());
    std::vector<std::unique_ptr<quick::WaveformBank>> banks;
    for (const auto& s : setups) {
        banks.push_back(std::make_unique<quick::WaveformBank>(WaveformRenderers([&] { return std::optional(dir.path()); })));
        auto& bank = *banks.back();
        bank.set_clock([] { return std::int64_t{1'000'000'000}; });
        bank.set_style({s.style, Hsv{0.4f, 0.8f, 1.0f}, s.glow});
        bank.bank().remember_track_key(0, test::kKeyA);
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    QString qml =
        QStringLiteral("import QtQuick\nimport Nembra.Waveform\nWindow {\n color: 'black'\n width: %1; height: %2\n")
            .arg(kViewW)
            .arg(count * (kViewH + kGap));
    for (int i = 0; i < count; ++i)
        qml += QStringLiteral(" Rectangle { color: 'black'; clip: true; x: 0; y: %2; width: %3; height: %4\n"
                              "  Item { anchors.fill: parent\n"
                              "   GlowWaveform { objectName: 'v%1'; anchors.fill: parent; z: -1 } } }\n")
                   .arg(i)
                   .arg(i * (kViewH + kGap))
                   .arg(kViewW)
                   .arg(kViewH);
    qml += "}\n";
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/view_test.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties({}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    for (int i = 0; i < count; ++i) {
        auto* v = root->findChild<QQuickItem*>(QStringLiteral("v%1").arg(i));
        v->setProperty("deck", 0);
        v->setProperty("bank", QVariant::fromValue(banks[i].get()));
    }
    window->show();
    const auto all_made = [&] {
        return std::all_of(banks.begin(), banks.end(), [](const auto& b) { return b->bank().has_renderer(0); });
    };
    for (int i = 0; i < 100 && !all_made(); ++i) wait_ms(20);
    ASSERT_TRUE(all_made()) << "the views made no renderers";

    for (int d = 0; d < count; ++d)
        banks[d]->bank().with_renderer(0, [&](WaveformRenderer& r) {
            const auto& s = setups[d];
            ASSERT_TRUE(r.track);
            ASSERT_TRUE(r.ticks);
            EXPECT_EQ(r.glow, s.glow);  // from the bank's style
            r.static_mode = s.static_mode;
            r.zoom = s.zoom;
            r.shown_position = r.target_position = s.position;
            r.loop_active = s.loop;
            r.loop_start = s.position - 1.5;
            r.loop_end = s.position + 2.0;
        });
    for (auto& b : banks) b->requestRedraw();
    wait_ms(400);
    const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(g_artefacts);
    shot.save(g_artefacts + "/views.png");

    for (int d = 0; d < count; ++d) {
        SCOPED_TRACE("view " + std::to_string(d));
        const QImage view = shot.copy(0, d * (kViewH + kGap), kViewW, kViewH);
        std::vector<std::uint8_t> px, without_glow, without_loop;
        banks[d]->bank().with_renderer(0, [&](WaveformRenderer& r) {
            EXPECT_EQ(r.width, static_cast<std::uint32_t>(kViewW));
            const RasterInput in = raster_input(r, kViewW, kViewH, {0, 0, 0, 1});
            px = cpu_raster(in);
            RasterInput plain = in;
            plain.params.glow = false;
            without_glow = cpu_raster(plain);
            RasterInput unlooped = in;
            unlooped.params.loop = false;
            without_loop = cpu_raster(unlooped);
        });
        const QImage oracle = oracle_image(px, kViewW, kViewH);
        view.save(g_artefacts + QStringLiteral("/view_%1.png").arg(d));
        oracle.save(g_artefacts + QStringLiteral("/oracle_%1.png").arg(d));
        diff_image(view, oracle).save(g_artefacts + QStringLiteral("/diff_%1.png").arg(d));
        if (software_road(window)) {
            const long differing = differing_pixels(view, oracle);
            std::printf("view %d: %ld pixels differ from the raster\n", d, differing);
            EXPECT_EQ(differing, 0) << "the software road draws the raster's own picture";
            // The compare itself sees a picture a pixel off.
            EXPECT_GT(differing_pixels(oracle.copy(1, 0, kViewW, kViewH), oracle), kViewW * kViewH / 100);
        } else if (setups[d].glow) {
            const double err = mean_error(view, oracle);
            std::printf("view %d: mean error %.2f/255\n", d, err);
            EXPECT_LT(err, 6.0);
        } else {
            const double ab = matched_share(view, oracle), ba = matched_share(oracle, view);
            std::printf("view %d: %.4f screen->oracle, %.4f oracle->screen\n", d, ab, ba);
            EXPECT_GE(ab, 0.995);
            EXPECT_GE(ba, 0.995);
        }
        // Where glow or the loop changes the picture, the view shows them: it stands near the raster
        // and far from the raster without them.
        const auto has = [&](const char* what, const std::vector<std::uint8_t>& other_px) {
            const auto [to_oracle, to_other] =
                errors_where_they_differ(view, oracle, oracle_image(other_px, kViewW, kViewH));
            std::printf("view %d, %s: %.1f from the raster, %.1f from the raster without\n", d, what, to_oracle,
                        to_other);
            EXPECT_LT(to_oracle, to_other / 3) << "the view misses its " << what;
        };
        if (setups[d].glow) has("glow", without_glow);
        if (setups[d].loop) has("loop", without_loop);
    }
}

// A bank whose deck 1 remembers the test track.
struct OneTrackBank {
    nv::test::TempDir dir;
    quick::WaveformBank bank{WaveformRenderers([this] { return std::optional(dir.path()); })};
    OneTrackBank() {
        write_track(dir.path());
        bank.bank().remember_track_key(0, test::kKeyA);
    }
};

TEST(WaveformView, RendererFollowsTheWindowAndEditorModes) {
    OneTrackBank fixture;
    auto& bank = fixture.bank;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nembra.Waveform\nWindow { width: 300; height: 80\n"
        " WaveformView { objectName: 'v'; anchors.fill: parent; zoom: 0; ease: false; overlay: false;"
        " position: 12.5 } }\n",
        QUrl(QStringLiteral("qrc:/lifecycle.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    auto* view = root->findChild<QQuickItem*>(QStringLiteral("v"));
    view->setProperty("bank", QVariant::fromValue(&bank));
    EXPECT_FALSE(bank.bank().has_renderer(0));  // not shown yet: no renderer
    window->show();
    for (int i = 0; i < 100 && view->property("trackLength").toDouble() == 0.0; ++i) wait_ms(20);
    EXPECT_NEAR(view->property("trackLength").toDouble(), 5999.0 / 150.0, 1e-9);  // reloaded at setup
    const QPointF window_seconds = view->property("viewWindow").toPointF();
    EXPECT_DOUBLE_EQ(window_seconds.x(), 12.5);
    EXPECT_NEAR(window_seconds.y(), 5999.0 / 150.0 / 0.01, 1.0);
    bank.bank().with_renderer(0, [](WaveformRenderer& r) {
        EXPECT_FLOAT_EQ(r.zoom, 0.01f);     // the editor's zoom, at least 0.01
        EXPECT_EQ(r.shown_position, 12.5);  // no glide
        EXPECT_FALSE(r.show_overlay);
    });
    window->hide();
    wait_ms(50);
    EXPECT_FALSE(bank.bank().has_renderer(0));  // hidden windows hold no renderer
    EXPECT_EQ(bank.bank().track_key(0), test::kKeyA);
}

// Share of the pixels of a box that are neither black nor the window's grey.
double coloured_share(const QImage& shot, const QRect& box) {
    long coloured = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            coloured += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 40;
        }
    return static_cast<double>(coloured) / (box.width() * box.height());
}

// A layout switch swaps a deck's view for another of the same deck, as the main window's two
// arrangements do: the new view may be made while the old one still holds the renderer and the
// old one go after. The deck keeps its renderer (and its zoom) and the view shown draws the
// waveform, each way round.
TEST(WaveformView, ASwappedViewOfTheSameDeckKeepsDrawing) {
    OneTrackBank fixture;
    auto& bank = fixture.bank;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nembra.Waveform\nWindow { id: w; color: 'black'; width: 300; height: 160\n"
        " property var bank: null; property bool second: false\n"
        " Loader { active: !w.second; width: 300; height: 80\n"
        "  sourceComponent: WaveformView { bank: w.bank; position: 10 } }\n"
        " Loader { active: w.second; y: 80; width: 300; height: 80\n"
        "  sourceComponent: WaveformView { bank: w.bank; position: 10 } } }\n",
        QUrl(QStringLiteral("qrc:/swap.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    root->setProperty("bank", QVariant::fromValue(&bank));
    window->show();
    for (int i = 0; i < 100 && !bank.bank().has_renderer(0); ++i) wait_ms(20);
    ASSERT_TRUE(bank.bank().has_renderer(0));
    bank.bank().with_renderer(0, [](WaveformRenderer& r) { r.zoom = 3.0f; });

    for (const bool second : {true, false, true}) {
        SCOPED_TRACE(second ? "to the bottom view" : "back to the top view");
        root->setProperty("second", second);
        wait_ms(300);
        ASSERT_TRUE(bank.bank().has_renderer(0)) << "the view that went took the deck's renderer along";
        bank.bank().with_renderer(0, [](WaveformRenderer& r) { EXPECT_FLOAT_EQ(r.zoom, 3.0f); });
        const QImage shot = window->grabWindow();
        if (!g_artefacts.isEmpty()) shot.save(g_artefacts + (second ? "/swap_bottom.png" : "/swap_top.png"));
        const QRect shown(0, second ? 80 : 0, 300, 80), gone(0, second ? 0 : 80, 300, 80);
        EXPECT_GT(coloured_share(shot, shown), 0.2) << "the view is black";
        EXPECT_EQ(coloured_share(shot, gone), 0.0);
    }
}

// The frames a window draws while positions glide: none for a view with nothing that scrolls,
// one cadence for all the views that have a track, at the screen's rate over 600 frames (once 2-3 %
// fast, with two frames in some refreshes) while ticking writes and an animation ask for frames
// of their own.
TEST(WaveformView, GlidesDrawFramesOnlyWhereSomethingScrolls) {
    OneTrackBank fixture;
    auto& bank = fixture.bank;
    bank.bank().remember_track_key(1, test::kKeyA);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nembra.Waveform\nWindow { id: w; color: 'black'; width: 300; height: 240\n"
        " property var bank: null\n"
        " WaveformView { objectName: 'v0'; deck: 0; bank: w.bank; width: 300; height: 80; position: 10 }\n"
        " WaveformView { objectName: 'v1'; deck: 1; bank: w.bank; y: 80; width: 300; height: 80; position: 10 }\n"
        " WaveformView { objectName: 'v2'; deck: 2; bank: w.bank; y: 160; width: 300; height: 80; position: 10 }\n"
        " property bool pulse: false\n"
        " Text { objectName: 'clock'; color: 'white'; text: '00:00' }\n"
        " Rectangle { x: 280; width: 20; height: 20; color: 'red'\n"
        "  SequentialAnimation on opacity { running: w.pulse; loops: Animation.Infinite\n"
        "   NumberAnimation { to: 0.2; duration: 700 } NumberAnimation { to: 1; duration: 700 } } } }\n",
        QUrl(QStringLiteral("qrc:/glide.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    root->setProperty("bank", QVariant::fromValue(&bank));
    int frames = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<std::int64_t> swaps_us;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        ++frames;
        swaps_us.push_back(elapsed.nsecsElapsed() / 1000);
    });
    window->show();
    auto* v0 = root->findChild<QQuickItem*>(QStringLiteral("v0"));
    auto* v1 = root->findChild<QQuickItem*>(QStringLiteral("v1"));
    auto* v2 = root->findChild<QQuickItem*>(QStringLiteral("v2"));
    for (int i = 0; i < 100 && (v0->property("trackLength").toDouble() == 0.0 ||
                                v1->property("trackLength").toDouble() == 0.0);
         ++i)
        wait_ms(20);
    ASSERT_GT(v1->property("trackLength").toDouble(), 0.0);
    wait_ms(1500);  // the first glide to 10 s settles

    v2->setProperty("position", 10.8);  // deck 3 has no track: nothing scrolls
    frames = 0;
    wait_ms(400);
    EXPECT_LE(frames, 3) << "a view with nothing to scroll keeps the window drawing";

    // Positions as the refresh tick writes them, every 30 ms, each within a second: a glide,
    // not a jump, with a deck's time text beside them and an animation on its own timer. The
    // frames they ask for fall in with the glide's cadence.
    root->setProperty("pulse", true);
    auto* clock = root->findChild<QObject*>(QStringLiteral("clock"));
    double t = 10.8;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        t += 0.03;
        v0->setProperty("position", t);
        v1->setProperty("position", t);
        clock->setProperty("text", QString::number(t, 'f', 2));
    });
    tick.start(30);
    auto* pacer = quick::FramePacer::of(window);
    const std::int64_t screen_period = quick::period_for_refresh_rate(window->screen()->refreshRate());
    EXPECT_EQ(pacer->period_us(), screen_period);
    // The graphics interface's first frames come back to back, until they show that nothing
    // waits for the screen (Xvfb has no vsync); the software adaptation's are timed from the first.
    for (int i = 0; i < 100 && pacer->vsync_paced(); ++i) wait_ms(20);
    EXPECT_FALSE(pacer->vsync_paced()) << "an X server without vsync let the frames run as fast as they draw";
    frames = 0;
    wait_ms(400);
    EXPECT_GE(frames, 8) << "the tracks' glide draws no frames";
    EXPECT_LE(frames, 400 * 1000 / pacer->period_us() + 4)
        << "the views glide on cadences of their own, or the writes draw frames between the glide's";
    EXPECT_TRUE(pacer->running());
    const int at_screen_rate = frames;

    // Over 600 frames the glide keeps the screen's period, and no refresh is drawn twice: held
    // to on the software road; llvmpipe's frames on the other stall now and then on a busy machine.
    const bool software = v0->property("rastered").toBool();
    swaps_us.clear();
    for (int i = 0; i < 1500 && swaps_us.size() < 601; ++i) wait_ms(10);
    ASSERT_GE(swaps_us.size(), 601u);
    const double mean_gap = static_cast<double>(swaps_us[600] - swaps_us[0]) / 600.0;
    std::size_t shortest = 1;
    const auto gap = [&](std::size_t i) { return swaps_us[i] - swaps_us[i - 1]; };
    for (std::size_t i = 1; i <= 600; ++i) shortest = gap(i) < gap(shortest) ? i : shortest;
    std::printf("600 glide frames: mean gap %.1f us (period %lld us), shortest %lld us\n", mean_gap,
                static_cast<long long>(screen_period), static_cast<long long>(gap(shortest)));
    if (software) {
        EXPECT_NEAR(mean_gap, static_cast<double>(screen_period), screen_period * 0.005);
        EXPECT_GT(gap(shortest), 7'000) << "a refresh drawn twice, after a gap of "
                                        << (shortest > 1 ? gap(shortest - 1) : 0) << " us, before one of "
                                        << (shortest + 1 < swaps_us.size() ? gap(shortest + 1) : 0) << " us";
    }

    // A faster screen: the glide follows its rate, and a window that changes screens takes the
    // new one's.
    pacer->set_refresh_rate(120.0);
    EXPECT_EQ(pacer->period_us(), 8'333);
    wait_ms(100);
    frames = 0;
    wait_ms(400);
    std::printf("glide frames in 400 ms: %d at the screen's rate, %d at 120 Hz\n", at_screen_rate, frames);
    EXPECT_LE(frames, 400 * 1000 / 8'333 + 4);
    EXPECT_GT(frames, at_screen_rate * 5 / 4) << "the glide kept the screen's rate";
    emit window->screenChanged(window->screen());
    EXPECT_EQ(pacer->period_us(), screen_period);

    // The writes stop and the glide comes to rest while the animation goes on: the frame it asks
    // for comes at its slot, not a few ms after the glide's last.
    tick.stop();
    swaps_us.clear();
    wait_ms(2000);
    EXPECT_FALSE(pacer->running()) << "the glide never came to rest";
    ASSERT_GE(swaps_us.size(), 2u);
    for (std::size_t i = 1; software && i < swaps_us.size(); ++i)
        EXPECT_GT(swaps_us[i] - swaps_us[i - 1], 7'000) << "frame " << i;

    // And starts again, the positions written to the bank as the program's refresh does: the
    // writes' first frames, drawn before the beat runs, keep a period apart too.
    v0->setProperty("position", -1.0);
    v1->setProperty("position", -1.0);
    QObject::disconnect(&tick, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        t += 0.03;
        bank.bank().set_position(0, t);
        bank.bank().set_position(1, t);
        bank.requestRedraw();
        clock->setProperty("text", QString::number(t, 'f', 2));
    });
    tick.start(30);
    swaps_us.clear();
    wait_ms(1000);
    EXPECT_TRUE(pacer->running());
    ASSERT_GE(swaps_us.size(), 2u);
    for (std::size_t i = 1; software && i < swaps_us.size(); ++i)
        EXPECT_GT(swaps_us[i] - swaps_us[i - 1], 7'000) << "frame " << i << " of the glide's start";
}

// A view that first shows nothing (a deck without a track), then a track: the picture lands in
// the view's own place, whichever road draws it.
TEST(WaveformView, APictureThatComesLaterDrawsInTheViewsPlace) {
    OneTrackBank fixture;
    auto& bank = fixture.bank;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nembra.Waveform\nWindow { id: w; color: 'black'; width: 400; height: 240\n"
        " property var bank: null\n"
        " Rectangle { x: 100; y: 120; width: 240; height: 80; color: 'black'; clip: true\n"
        "  WaveformView { objectName: 'v'; deck: 1; bank: w.bank; anchors.fill: parent; position: 10 } } }\n",
        QUrl(QStringLiteral("qrc:/later.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    root->setProperty("bank", QVariant::fromValue(&bank));
    window->show();
    wait_ms(300);
    auto* view = root->findChild<QQuickItem*>(QStringLiteral("v"));
    view->setProperty("deck", 0);
    for (int i = 0; i < 100 && view->property("trackLength").toDouble() == 0.0; ++i) wait_ms(20);
    wait_ms(300);
    const QImage shot = window->grabWindow();
    if (!g_artefacts.isEmpty()) shot.save(g_artefacts + "/later_picture.png");
    EXPECT_GT(coloured_share(shot, QRect(100, 120, 240, 80)), 0.2) << "the view is black";
    EXPECT_EQ(coloured_share(shot, QRect(0, 0, 400, 110)), 0.0) << "the picture is drawn outside the view";
}

// What a view leaves empty shows what lies under it: a black cell, a cell of another colour, a
// panel painted before the view inside the black cell, a black cell faded over a white window.
// Where the view may take its black cell for granted its picture is an opaque image; anywhere
// else that would paint black over what shows.
TEST(WaveformView, EmptyPixelsShowWhatLiesUnder) {
    struct Case {
        const char* name;
        const char* cell;  // the QML around the view, `%1` where it stands
        QRgb under;
        int edge = 0;  // pixels of a border, which shows its own colour
        QRgb edge_colour = 0;
    };
    const char* view = "WaveformView { objectName: 'v'; anchors.fill: parent; deck: 0; bank: w.bank; position: 10; ease: false }";
    const std::vector<Case> cases{
        {"black cell", "Rectangle { anchors.fill: parent; color: 'black'; %1 }", qRgb(0, 0, 0)},
        {"coloured cell", "Rectangle { anchors.fill: parent; color: '#402010'; %1 }", qRgb(0x40, 0x20, 0x10)},
        {"a panel painted first",
         "Rectangle { anchors.fill: parent; color: 'black'; Rectangle { anchors.fill: parent; color: '#204060' } %1 }",
         qRgb(0x20, 0x40, 0x60)},
        {"a panel below by z",
         "Rectangle { anchors.fill: parent; color: 'black'; Item { anchors.fill: parent; %1\n"
         " Rectangle { z: -1; anchors.fill: parent; color: '#204060' } } }",
         qRgb(0x20, 0x40, 0x60)},
        {"faded black cell", "Rectangle { anchors.fill: parent; color: 'black'; opacity: 0.5; %1 }", qRgb(128, 128, 128)},
        {"black border of red", "Rectangle { anchors.fill: parent; color: 'black'; border.color: 'red'; border.width: 4; %1 }",
         qRgb(0, 0, 0), 4, qRgb(255, 0, 0)},
    };
    constexpr int kW = 240, kH = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneTrackBank fixture;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        const QString qml = QStringLiteral("import QtQuick\nimport Nembra.Waveform\nWindow { id: w; color: 'white'; "
                                           "width: %1; height: %2\n property var bank: null\n")
                                .arg(kW)
                                .arg(kH) +
                            QString::fromUtf8(c.cell).arg(QString::fromUtf8(view)) + "\n}\n";
        component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/under.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        root->setProperty("bank", QVariant::fromValue(&fixture.bank));
        window->show();
        auto* v = root->findChild<QQuickItem*>(QStringLiteral("v"));
        for (int i = 0; i < 100 && v->property("trackLength").toDouble() == 0.0; ++i) wait_ms(20);
        wait_ms(300);
        const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        std::vector<std::uint8_t> px;
        fixture.bank.bank().with_renderer(0, [&](WaveformRenderer& r) { px = cpu_raster(raster_input(r, kW, kH)); });
        ASSERT_EQ(px.size(), std::size_t{kW} * kH * 4);
        long empty = 0, wrong = 0, drawn = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const QRgb p = shot.pixel(x, y);
                const bool on_edge = std::min({x, y, kW - 1 - x, kH - 1 - y}) < c.edge;
                const QRgb under = on_edge ? c.edge_colour : c.under;
                const bool same = std::abs(qRed(p) - qRed(under)) <= 2 && std::abs(qGreen(p) - qGreen(under)) <= 2 &&
                                  std::abs(qBlue(p) - qBlue(under)) <= 2;
                if (px[(static_cast<std::size_t>(y) * kW + x) * 4 + 3] == 0) {
                    ++empty;
                    wrong += !same;
                } else {
                    drawn += !same;
                }
            }
        if (!g_artefacts.isEmpty()) shot.save(g_artefacts + "/under_" + QString(c.name).replace(' ', '_') + ".png");
        EXPECT_GT(empty, kW * kH / 10) << "a test picture with room around its lines";
        EXPECT_GT(drawn, kW * kH / 20) << "the view drew nothing";
        // The shader road may place a line's end a pixel off the oracle's; a wrong backdrop is all of them.
        EXPECT_LT(wrong, empty / 20) << "of " << empty << " empty pixels";
    }
}

TEST(WaveformBank, SetupReloadsRememberedKeysAndLogsMissingFilesAsRoutine) {
    nv::test::TempDir dir;
    write_track(dir.path());
    quick::WaveformBank bank(WaveformRenderers([&] { return std::optional(dir.path()); }));
    bank.set_reload_message("Failed to reload waveform for monitor deck %1");
    bank.set_style({4, Hsv{0.1f, 0.2f, 0.3f}, true});
    bank.bank().remember_track_key(0, test::kKeyA);
    bank.bank().remember_track_key(1, test::kKeyB);  // nothing cached
    bank.bank().remember_track_key(3, test::kKeyB);
    nv::web::test::LogCapture log;
    const auto serial = bank.redraw_serial();
    for (std::size_t d = 0; d < kDecks; ++d) bank.setup_deck(d);
    EXPECT_GT(bank.redraw_serial(), serial);
    EXPECT_EQ(log.count_containing("INFO nembra::sentry_ignore: Failed to reload waveform for monitor deck 2: "), 1u);
    EXPECT_EQ(log.count_containing("INFO nembra::sentry_ignore: Failed to reload waveform for monitor deck 4: "), 1u);
    EXPECT_EQ(log.count_containing("ERROR"), 0u);
    EXPECT_EQ(log.lines().size(), 2u);
    bank.bank().with_renderer(0, [](WaveformRenderer& r) {
        EXPECT_TRUE(r.track);
        EXPECT_EQ(r.shader_index, 4);  // a new renderer gets the bank's style
        EXPECT_TRUE(r.glow);
        EXPECT_EQ(r.hsv, (Hsv{0.1f, 0.2f, 0.3f}));
    });
    bank.teardown_deck(0);
    EXPECT_FALSE(bank.bank().has_renderer(0));
}

}  // namespace
}  // namespace nv::waveform

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "--artefacts") nv::waveform::g_artefacts = argv[i + 1];
    if (nv::waveform::g_artefacts.isEmpty()) nv::waveform::g_artefacts = QDir::tempPath() + "/waveform-artefacts";
    nv::waveform::quick::register_qml_types();
    return RUN_ALL_TESTS();
}
