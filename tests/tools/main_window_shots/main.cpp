// Saves screenshots of the main window with six simulated decks, for eyes: the grid at 720x480,
// 1200x900, 1280x720, 1920x1080 and 2560x1440, stacked decks at 900x780, 1280x720 (four and six),
// 1920x1080 and 2560x1440 (six), two stacked decks at 1200x900, and the December ribbon. Then the picture
// check: with the decks' renderers drawing, Tab to the stack and Tab back; after each switch
// every deck's waveform area holds the waveform's colours, not black.
// Usage: nv_main_window_shots <folder>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/render_choice.h"
#include "controller/app_bridge.h"
#include "six_decks.h"
#include "ui_setup.h"
#include "waveform/fixtures.h"
#include "waveform/quick/waveform_bank.h"
#include "waveform/quick/waveform_view.h"

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Shot {
    const char* file;
    int width, height;
    bool stacked;
    int decks;  // 2 (two-deck mode), 4 or 6
    bool on_air;
    int month;
};

// Cue lists of different lengths: more than a card shows, one, none and a few.
void add_cues(nv::controller::AppBridge& bridge) {
    constexpr int counts[6] = {9, 1, 0, 4, 2, 12};
    for (int d = 0; d < 6; ++d) {
        QVariantList rows;
        for (int i = 0; i < counts[d]; ++i)
            rows.append(QVariantMap{{QStringLiteral("label"), i % 3 == 2 ? QString() : QStringLiteral("Cue %1").arg(i + 1)},
                                    {QStringLiteral("timecode"), nv::tools::timecode_text(20.0 + i * 31.0)},
                                    {QStringLiteral("beatgrid"), QStringLiteral("%1.1").arg(i * 8 + 1)},
                                    {QStringLiteral("time"), 20.0 + i * 31.0}});
        bridge.deck(d)->cue_rows()->set_rows(rows);
    }
}

// A 60 s track per deck at 150 peaks a second, swelling slowly, in the deck's own colour.
std::string track_key(int deck) { return std::string(32, static_cast<char>('a' + deck)); }

void write_tracks(const std::filesystem::path& config) {
    namespace t = nv::waveform::test;
    constexpr int n = 9000;
    for (int d = 0; d < 6; ++d) {
        t::FileSpec spec{1, 150, 1, n, {}};
        std::vector<std::uint8_t> rgb;
        const QColor colour = QColor::fromHsv((20 + d * 60) % 360, 220, 240);
        for (int j = 0; j < n; ++j) {
            const int hi = static_cast<int>(50 + 70 * std::fabs(std::sin(j * 0.004 + d)));
            spec.peaks.insert(spec.peaks.end(), {static_cast<std::int8_t>(-hi), static_cast<std::int8_t>(hi)});
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                                   static_cast<std::uint8_t>(colour.blue())});
        }
        auto bytes = t::peak_file(spec);
        t::add_colours(bytes, n, rgb);
        t::write_bytes(config / "cache" / (track_key(d) + ".rwf"), bytes);
    }
}

// Share of a box's pixels that carry colour (neither black nor grey).
double coloured_share(const QImage& image, const QRect& box) {
    const QRect r = box.intersected(image.rect());
    if (r.isEmpty()) return 0.0;
    long coloured = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
        }
    return static_cast<double>(coloured) / (r.width() * r.height());
}

void find_views(QQuickItem* item, std::vector<nv::waveform::quick::WaveformView*>& out) {
    if (auto* view = qobject_cast<nv::waveform::quick::WaveformView*>(item)) out.push_back(view);
    for (auto* child : item->childItems()) find_views(child, out);
}

// Tab, then the milliseconds until `decks` views have drawn their deck's track in a shown frame
// (a view learns its track's length from the frame that drew it); -1 after 2 s.
double press_tab(QQuickWindow* window, int decks) {
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &press);
    QGuiApplication::sendEvent(window, &release);
    while (clock.elapsed() < 2000) {
        std::vector<nv::waveform::quick::WaveformView*> views;
        find_views(window->contentItem(), views);
        if (static_cast<int>(views.size()) == decks &&
            std::all_of(views.begin(), views.end(), [](auto* v) { return v->trackLength() > 0; }))
            return static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QGuiApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return -1;
}

void find_items(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    if (item->objectName() == name) out.push_back(item);
    for (auto* child : item->childItems()) find_items(child, name, out);
}

// Every deck's waveform cell in the grabbed frame holds colour; prints a finding for each one
// that does not and returns their number.
int check_waveforms(QQuickWindow* window, const QString& step, int decks, const QString& path) {
    const QImage image = window->grabWindow();
    image.save(path);
    int failures = 0, cells = 0;
    std::vector<QQuickItem*> found;
    find_items(window->contentItem(), QStringLiteral("waveform_cell"), found);
    for (auto* cell : found) {
        if (!cell->isVisible() || cell->width() < 1) continue;
        ++cells;
        const QRectF box = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
        const double share = coloured_share(image, box.toAlignedRect().adjusted(2, 2, -2, -2));
        const int deck = cell->property("deck_number").toInt();
        if (share < 0.15) {
            std::printf("%s: deck %d's waveform is black (%.0f %% coloured) in %s\n", qPrintable(step), deck,
                        share * 100, qPrintable(path));
            ++failures;
        }
    }
    std::vector<nv::waveform::quick::WaveformView*> views;
    find_views(window->contentItem(), views);
    if (cells != decks || static_cast<int>(views.size()) != decks) {
        std::printf("%s: %d waveform cells and %zu views shown, %d of each wanted\n", qPrintable(step), cells,
                    views.size(), decks);
        ++failures;
    }
    return failures;
}

// Grid, Tab to the stack, Tab back, at the opening size, 1200x900, with six decks and the renderers drawing.
int picture_check(const QDir& folder) {
    QTemporaryDir config;
    const std::filesystem::path config_path = config.path().toStdString();
    write_tracks(config_path);
    nv::waveform::quick::register_qml_types();
    nv::waveform::quick::WaveformBank bank(
        nv::waveform::WaveformRenderers([config_path] { return std::optional(config_path); }));
    QQmlEngine::setObjectOwnership(&bank, QQmlEngine::CppOwnership);
    for (int d = 0; d < 6; ++d) bank.bank().remember_track_key(static_cast<std::size_t>(d), track_key(d));

    nv::controller::AppBridge bridge;
    QQmlEngine::setObjectOwnership(&bridge, QQmlEngine::CppOwnership);
    nv::tools::SixDecks decks(bridge);
    bridge.set_deck_count(6);
    decks.advance(12.4, false, {});
    add_cues(bridge);

    QQmlApplicationEngine qml;
    nv::ui::prepare_engine(qml);
    qml.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)},
                              {QStringLiteral("waveform_bank"), QVariant::fromValue(&bank)}});
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/main/MainWindow.qml")));
    auto* window =
        qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
    if (!window) {
        std::printf("picture check: the main window could not be created\n");
        return 1;
    }
    window->resize(1200, 900);
    window->show();
    settle(800);
    // Mid-track, so the playhead has waveform on both sides.
    for (std::size_t d = 0; d < 6; ++d) {
        bank.bank().set_position(d, 30.0);
        bank.bank().with_renderer(d, [](nv::waveform::WaveformRenderer& r) { r.shown_position = r.target_position; });
    }
    bank.requestRedraw();
    settle(300);
    int failures = check_waveforms(window, QStringLiteral("grid"), 4, folder.filePath(QStringLiteral("main_switch_grid.png")));
    const double to_stack = press_tab(window, 6);
    settle(400);
    failures += check_waveforms(window, QStringLiteral("grid -> stacked"), 6,
                                folder.filePath(QStringLiteral("main_switch_stacked.png")));
    const double to_grid = press_tab(window, 4);
    settle(400);
    failures += check_waveforms(window, QStringLiteral("grid -> stacked -> grid"), 4,
                                folder.filePath(QStringLiteral("main_switch_grid_again.png")));
    std::printf("layout switch with the renderers drawing: every waveform drawn %.1f ms after Tab to the "
                "stack of six, %.1f ms after Tab back to the grid\n", to_stack, to_grid);
    window->close();
    if (failures == 0) std::printf("picture check: every deck's waveform drawn in the grid, the stack and the grid again\n");
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    nv::ui::set_render_environment();  // as the program renders
    QGuiApplication app(argc, argv);
    (void)nv::shell::choose_render_road();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.absolutePath())) {
        std::fprintf(stderr, "Failed to create %s\n", argv[1]);
        return 1;
    }
    nv::controller::register_qml_types();

    const Shot shots[] = {
        {"main_grid_720x480.png", 720, 480, false, 6, false, 3},
        {"main_grid_1200x900.png", 1200, 900, false, 6, true, 3},
        {"main_grid_1280x720.png", 1280, 720, false, 6, false, 3},
        {"main_grid_2560x1440.png", 2560, 1440, false, 6, false, 3},
        {"main_stacked4_1280x720.png", 1280, 720, true, 4, false, 3},
        {"main_stacked6_2560x1440.png", 2560, 1440, true, 6, false, 3},
        {"main_stacked6_900x780.png", 900, 780, true, 6, true, 3},
        {"main_stacked6_1920x1080.png", 1920, 1080, true, 6, false, 3},
        {"main_stacked6_1280x720.png", 1280, 720, true, 6, false, 3},
        {"main_grid6_1920x1080.png", 1920, 1080, false, 6, false, 3},
        {"main_stacked2_1200x900.png", 1200, 900, true, 2, false, 3},
        {"main_december_1200x900.png", 1200, 900, false, 4, false, 12},
    };
    int failures = 0;
    for (const auto& shot : shots) {
        // A fresh window per shot: the ribbon slides in after start, as in the program.
        nv::controller::AppBridge bridge;
        QQmlEngine::setObjectOwnership(&bridge, QQmlEngine::CppOwnership);
        nv::tools::SixDecks decks(bridge);
        bridge.set_deck_count(shot.decks == 6 ? 6 : 4);
        bridge.set_two_deck_mode(shot.decks == 2);
        bridge.set_live(shot.on_air);
        bridge.set_current_month(shot.month);
        decks.advance(12.4, true, QSize(560, 120));
        add_cues(bridge);

        QQmlApplicationEngine qml;
        nv::ui::prepare_engine(qml);
        qml.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)},
                                  {QStringLiteral("stacked_layout"), shot.stacked}});
        qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/main/MainWindow.qml")));
        auto* window =
            qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().constFirst());
        if (!window) {
            std::fprintf(stderr, "The main window could not be created\n");
            return 1;
        }
        window->setMinimumSize(QSize(1, 1));
        window->resize(shot.width, shot.height);
        window->show();
        settle(1800);
        const QImage image = window->grabWindow();
        const QString path = folder.filePath(QString::fromLatin1(shot.file));
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "Failed to save %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
        }
        window->close();
    }
    failures += picture_check(folder);
    return failures == 0 ? 0 : 1;
}
