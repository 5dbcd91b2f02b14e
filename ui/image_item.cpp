#include "image_item.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

namespace nv::ui {

ImageItem::ImageItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void ImageItem::set_image(const QImage& image) {
    // Row images are shared copies: an unchanged key means the same, unchanged picture.
    if (image_.cacheKey() == image.cacheKey()) return;
    image_ = image;
    image_dirty_ = true;
    emit imageChanged();
    update();
}

QSGNode* ImageItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        image_dirty_ = true;
    }
    if (image_dirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        image_dirty_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

}  // namespace nv::ui
