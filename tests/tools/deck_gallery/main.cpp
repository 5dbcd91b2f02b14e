// Both deck panel variants with sample rows, for looking at. With --screenshot <file> it saves the
// window once it has settled and quits; --menu opens deck 1's title menu first; --scale s sets the
// window's UI scale, as a smaller main window has it.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "app/shell/render_choice.h"
#include "controller/app_bridge.h"
#include "controller/deck_state.h"
#include "screenshot.h"
#include "ui_setup.h"

namespace {

// A waveform-like picture: mirrored bars whose height follows a few sines.
QImage sample_wave(int width, int height, double phase, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(color);
    for (int x = 0; x < width; ++x) {
        const double t = x / 7.0 + phase;
        const double a = 0.25 + 0.35 * std::abs(std::sin(t)) + 0.3 * std::abs(std::sin(t * 0.31 + 1.0));
        const int half = static_cast<int>(a * height / 2);
        p.drawLine(x, height / 2 - half, x, height / 2 + half);
    }
    return image;
}

void fill_sample_rows(nv::controller::AppBridge& bridge) {
    using nv::controller::DeckState;
    bridge.init_deck_models();
    bridge.set_filter_choices(
        {QStringLiteral("192.168.0.21"), QStringLiteral("192.168.0.22"), QStringLiteral("Local")});
    bridge.set_live_deck(1);
    struct Sample {
        const char *title, *artist, *timecode, *setlist;
        double bpm, progress, highlight;
        int beat, filter, player;
    };
    const Sample samples[] = {
        {"Midnight Runner (Extended Mix)", "Aurora Lane", "00:03:12:18", "00:41:30:00", 124.0, 0.42, 1.0, 1, 0, 0},
        {"A very long title that cannot fit into the card at all, not even close", "Someone", "00:00:45:02", "", 127.5,
         0.08, 0.0, 3, 1, 1},
        {"Second Sunrise", "Kite & Keel", "00:05:01:11", "01:02:00:00", 0.0, 0.77, 0.5, 2, 2, 2},
        {"", "", "00:00:00:00", "", 0.0, 0.0, 0.0, 0, -1, -1},
    };
    const QColor colors[] = {QColor("#3c8dde"), QColor("#de8d3c"), QColor("#5fc46b"), QColor("#b05fc4")};
    for (int row = 0; row < 4; ++row) {
        auto* d = bridge.deck(row);
        const auto& s = samples[row];
        d->set_title(QString::fromUtf8(s.title));
        d->set_artist(QString::fromUtf8(s.artist));
        d->set_timecode(QString::fromUtf8(s.timecode));
        d->set_setlist_time(QString::fromUtf8(s.setlist));
        d->set_bpm(s.bpm);
        d->set_progress(s.progress);
        d->set_highlight_level(s.highlight);
        d->set_beat(s.beat);
        d->set_filter_index(s.filter);
        d->set_player_index(s.player);
        if (row == 3) continue;  // an empty deck: no pictures, no cues
        d->set_overview_image(sample_wave(1024, 64, row, colors[row]));
        d->set_waveform_image(sample_wave(800, 160, row * 2.0, colors[row]));
        d->set_waveform_view(QPointF(192.0, 20.0));
        d->cue_rows()->set_rows(QVariantList{
            QVariantMap{{"label", "Intro"}, {"timecode", "00:03:05:00"}, {"beatgrid", "1.1"}, {"time", 185.0}},
            QVariantMap{{"label", "Drop"}, {"timecode", "00:03:15:00"}, {"beatgrid", "33.1"}, {"time", 195.0}},
            QVariantMap{{"label", "Breakdown with a long label"},
                        {"timecode", "00:04:10:12"},
                        {"beatgrid", ""},
                        {"time", 250.5}},
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    (void)nv::shell::choose_render_road();
    nv::controller::register_qml_types();

    const auto args = app.arguments();
    const QString screenshot = nv::test::option_value(args, QStringLiteral("--screenshot"));
    const bool menu = args.contains(QStringLiteral("--menu"));
    const QString scale_text = nv::test::option_value(args, QStringLiteral("--scale"));
    const double scale = scale_text.isEmpty() ? 1.0 : scale_text.toDouble();

    nv::controller::AppBridge bridge;
    fill_sample_rows(bridge);

    QQmlApplicationEngine qml;
    nv::ui::prepare_engine(qml);
    qml.setInitialProperties(
        {{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}, {QStringLiteral("ui_scale"), scale}});
    qml.load(QUrl(QStringLiteral("qrc:/deck_gallery/DeckGallery.qml")));
    auto* window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
    if (!window) {
        std::fprintf(stderr, "The deck gallery could not be created\n");
        return 1;
    }

    if (menu) {
        QTimer::singleShot(500, &app, [&] {
            auto* card = window->contentItem()->findChild<QQuickItem*>(QStringLiteral("card1"));
            auto* title = card ? card->findChild<QQuickItem*>(QStringLiteral("title_block")) : nullptr;
            if (title) QMetaObject::invokeMethod(title, "open_menu", Q_ARG(QVariant, 40), Q_ARG(QVariant, 12));
        });
    }
    if (!screenshot.isEmpty()) nv::test::screenshot_when_settled(*window, screenshot);
    return app.exec();
}
