#pragma once

// What the gallery tools share: reading an option's value, loading and showing the page, and saving
// the window's picture once it has settled.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickView>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "ui_setup.h"

namespace nv::test {

// The argument after `name`, or "" when there is none.
inline QString option_value(const QStringList& args, const QString& name) {
    const auto at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

// Loads `page` into the view with the program's engine set-up and shows it; prints the errors and
// returns false when it does not load.
inline bool show_page(QQuickView& view, const QUrl& page) {
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(page);
    if (view.status() != QQuickView::Ready) {
        for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return false;
    }
    view.show();
    return true;
}

// Saves the picture, then ends the application (exit code 1 when it could not be taken or written).

inline void screenshot_when_settled(QQuickWindow& window, const QString& file, int settle_ms = 1500) {
    QTimer::singleShot(settle_ms, &window, [&window, file] {
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QImage shot = window.grabWindow();
        if (shot.isNull() || !shot.save(file)) {
            std::fprintf(stderr, "Failed to save screenshot %s\n", qPrintable(file));
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::quit();
    });
}

}  // namespace nv::test
