// Shows every shared widget in one window. With --screenshot <file> it saves the window once it
// has settled and quits.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

#include "controller/app_bridge.h"
#include "ui_setup.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    nv::controller::register_qml_types();

    QString screenshot;
    const auto args = app.arguments();
    const auto at = args.indexOf(QStringLiteral("--screenshot"));
    if (at >= 0 && at + 1 < args.size()) screenshot = args[at + 1];

    QQuickView view;
    nv::ui::prepare_engine(*view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.show();

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1500, &app, [&] {
            QDir().mkpath(QFileInfo(screenshot).absolutePath());
            const QImage shot = view.grabWindow();
            if (shot.isNull() || !shot.save(screenshot)) {
                std::fprintf(stderr, "Failed to save screenshot %s\n", qPrintable(screenshot));
                app.exit(1);
                return;
            }
            app.quit();
        });
    }
    return app.exec();
}
