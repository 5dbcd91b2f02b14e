// Saves screenshots of the main window with six simulated decks, for eyes: the grid at 720x480
// and 1200x900, six stacked decks at 900x780 and 1920x1080, two stacked decks at 1200x900, and
// the December ribbon. Usage: nv_main_window_shots <folder>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <cstdio>

#include "controller/app_bridge.h"
#include "six_decks.h"
#include "ui_setup.h"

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

}  // namespace

int main(int argc, char** argv) {
    nv::ui::set_render_environment();  // as the program renders
    QGuiApplication app(argc, argv);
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
        {"main_stacked6_900x780.png", 900, 780, true, 6, true, 3},
        {"main_stacked6_1920x1080.png", 1920, 1080, true, 6, false, 3},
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
    return failures == 0 ? 0 : 1;
}
