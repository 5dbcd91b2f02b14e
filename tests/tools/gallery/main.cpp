// Shows every shared widget in one window. With --screenshot <file> it saves the window once it
// has settled and quits; with --check it reads pixels of the settled window instead and exits 1
// when one is wrong.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/shell/render_choice.h"
#include "controller/app_bridge.h"
#include "screenshot.h"
#include "ui_setup.h"

namespace {

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The open More menu: a 1 px #464646 border around the rows and rounded corners, the rows
// clipped inside it.
int check_menu_border(QQuickView& view, const QImage& shot) {
    auto* menu = view.rootObject()->findChild<QObject*>(QStringLiteral("menu_popup"));
    auto* frame = menu ? menu->property("background").value<QQuickItem*>() : nullptr;
    if (!frame || !menu->property("opened").toBool()) {
        std::fprintf(stderr, "check: the More menu is not open\n");
        return 1;
    }
    const qreal dpr = shot.devicePixelRatio();
    const QPointF origin = frame->mapToScene(QPointF(0, 0));
    const int left = qRound(origin.x() * dpr), top = qRound(origin.y() * dpr);
    const int right = left + qRound(frame->width() * dpr) - 1, bottom = top + qRound(frame->height() * dpr) - 1;
    const QColor border("#464646"), row("#282828"), hovered_row("#3c3c3c");
    struct Probe {
        const char* what;
        int x, y;
        bool want_border;
    };
    const Probe probes[] = {
        {"left edge beside the first row", left, top + 18, true},
        {"left edge beside the last row", left, bottom - 18, true},
        {"right edge beside the first row", right, top + 18, true},
        {"top edge", (left + right) / 2, top, true},
        {"bottom edge", (left + right) / 2, bottom, true},
        {"top-left corner", left, top, false},
        {"top-right corner", right, top, false},
        {"bottom-left corner", left, bottom, false},
        {"bottom-right corner", right, bottom, false},
    };
    int failures = 0;
    for (const auto& p : probes) {
        const QColor got = shot.pixelColor(p.x, p.y);
        const bool ok = p.want_border ? near(got, border, 6) : !near(got, row, 3) && !near(got, hovered_row, 3);
        if (!ok) {
            std::fprintf(stderr, "check: menu %s at (%d, %d) is %s\n", p.what, p.x, p.y, qPrintable(got.name()));
            ++failures;
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    (void)nv::shell::choose_render_road();
    nv::controller::register_qml_types();

    const auto args = app.arguments();
    const QString screenshot = nv::test::option_value(args, QStringLiteral("--screenshot"));
    const bool check = args.contains(QStringLiteral("--check"));

    QQuickView view;
    nv::ui::prepare_engine(*view.engine());
    if (!nv::test::show_page(view, QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")))) return 1;

    if (check) {
        QTimer::singleShot(1500, &app, [&] {
            const QImage shot = view.grabWindow();
            const int failures = shot.isNull() ? 1 : check_menu_border(view, shot);
            if (failures == 0) std::printf("check: all pixels as expected\n");
            app.exit(failures == 0 ? 0 : 1);
        });
    } else if (!screenshot.isEmpty()) {
        nv::test::screenshot_when_settled(view, screenshot);
    }
    return app.exec();
}
