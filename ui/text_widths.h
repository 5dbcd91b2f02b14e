#pragma once

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QString>

namespace nv::ui {

// Widths of one-line plain texts as a Text item with Qt's own rendering lays them out (the
// application's font at a pixel size, design metrics), known before any item is made. A row placed
// from its label's implicit width is placed twice: with no width while the label is being made,
// then again once it is laid out, and every part after the label is moved and resized with it.
class TextWidths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE qreal advance(const QString& text, int pixel_size) const;

private:
    mutable QHash<QString, qreal> kept_;
};

}  // namespace nv::ui
