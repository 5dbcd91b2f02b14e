#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickItem>
#include <QVariant>

namespace nv::ui {

// Shows a QImage stretched over the item as one texture. Pictures reach the windows as image
// values on the deck rows, so no image-provider URL and no per-frame file or string round trip.
// Anything that is not an image (undefined, null) shows nothing.
class ImageItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ image_value WRITE set_image_value NOTIFY imageChanged)

public:
    explicit ImageItem(QQuickItem* parent = nullptr);

    const QImage& image() const { return image_; }
    void set_image(const QImage& image);
    QVariant image_value() const { return image_; }
    void set_image_value(const QVariant& value) { set_image(value.value<QImage>()); }

signals:
    void imageChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QImage image_;
    bool image_dirty_ = false;
};

}  // namespace nv::ui
