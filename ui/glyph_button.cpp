#include "glyph_button.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace nv::ui {

namespace {

// The colours of the two kinds, at rest, under the pointer and pressed.
constexpr QRgb kFrame = 0xff4a4a4a, kFrameHovered = 0xff777777;
constexpr QRgb kFill = 0xff2a2a2a, kFillHovered = 0xff3a3a3a, kFillPressed = 0xff4a4a4a;
constexpr QRgb kRemoveHovered = 0xff4a2a2a, kRemovePressed = 0xff6a2c2c, kRemoveGlyphHovered = 0xffff7b7b;
// Looks are few (a handful of glyphs and colours, three states); the bound only guards against a
// caller that keeps changing colours.
constexpr int kMaxPictures = 256;

QMutex pictures_mutex;
QHash<QString, QImage>& pictures() {
    static QHash<QString, QImage> kept;
    return kept;
}

QImage draw(bool removes, bool hovered, bool pressed, const QString& glyph, QColor glyph_colour, qreal w, qreal h,
            qreal ratio) {
    QImage img(std::max(1, static_cast<int>(std::ceil(w * ratio))), std::max(1, static_cast<int>(std::ceil(h * ratio))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box(0, 0, w, h);
    if (removes) {
        const QColor fill = pressed ? QColor::fromRgba(kRemovePressed)
                            : hovered ? QColor::fromRgba(kRemoveHovered)
                                      : QColor(Qt::transparent);
        if (fill.alpha() > 0) {
            p.setBrush(fill);
            p.drawRoundedRect(box, std::min(8.0, h / 2), std::min(8.0, h / 2));
        }
        if (hovered) glyph_colour = QColor::fromRgba(kRemoveGlyphHovered);
    } else {
        // The frame is a 1 px ring inside the box, as a bordered rectangle draws it.
        p.setBrush(QColor::fromRgba(hovered ? kFrameHovered : kFrame));
        p.drawRoundedRect(box, 3, 3);
        p.setBrush(QColor::fromRgba(pressed ? kFillPressed : hovered ? kFillHovered : kFill));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    QFont font = QGuiApplication::font();
    font.setPixelSize(removes ? 13 : 12);
    font.setBold(!removes);
    const QFontMetricsF metrics(font);
    // Centred as a one-line text item centres it: its advance across, its line (ascent and
    // descent) down, that line's top on a whole pixel.
    const qreal x = (w - metrics.horizontalAdvance(glyph)) / 2;
    const qreal baseline = std::round((h - metrics.ascent() - metrics.descent()) / 2) + metrics.ascent();
    p.setFont(font);
    p.setPen(glyph_colour);
    p.drawText(QPointF(x, baseline), glyph);
    return img;
}

// One component per engine for the buttons' tooltips, made on the first hover.
QQmlComponent* tooltip_component(QQmlEngine* engine) {
    static const QString kName = QStringLiteral("nv_glyph_button_tooltip");
    if (auto* c = engine->findChild<QQmlComponent*>(kName, Qt::FindDirectChildrenOnly)) return c;
    auto* c = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/widgets/HoverTooltip.qml")),
                                QQmlComponent::PreferSynchronous, engine);
    c->setObjectName(kName);
    if (c->isError()) qWarning("GlyphButton: no tooltip: %s", qPrintable(c->errorString()));
    return c;
}

}  // namespace

GlyphButton::GlyphButton(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setCursor(Qt::PointingHandCursor);
}

void GlyphButton::set_removes(bool removes) {
    if (removes_ == removes) return;
    removes_ = removes;
    emit removesChanged();
    look_changed();
}

void GlyphButton::set_glyph(const QString& glyph) {
    if (glyph_ == glyph) return;
    glyph_ = glyph;
    emit glyphChanged();
    look_changed();
}

void GlyphButton::set_glyph_colour(const QColor& colour) {
    if (glyph_colour_ == colour) return;
    glyph_colour_ = colour;
    emit glyph_colourChanged();
    look_changed();
}

void GlyphButton::set_tooltip_text(const QString& text) {
    if (tooltip_text_ == text) return;
    tooltip_text_ = text;
    if (tooltip_) tooltip_->setProperty("text", text);
    emit tooltip_textChanged();
}

void GlyphButton::set_zoom(qreal zoom) {
    if (!(zoom > 0) || zoom_ == zoom) return;
    zoom_ = zoom;
    emit zoomChanged();
    look_changed();
}

qreal GlyphButton::picture_ratio(qreal window_ratio) const {
    // Quarter steps: a zoom that glides redraws a picture now and then, not every step, and the
    // picture is shown at most a quarter smaller than drawn.
    return std::max(0.25, std::ceil(zoom_ * window_ratio * 4 - 1e-9) / 4);
}

QImage GlyphButton::picture(qreal width, qreal height, qreal pixel_ratio) const {
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                            .arg(removes_)
                            .arg(hovered_)
                            .arg(pressed_)
                            .arg(glyph_)
                            .arg(glyph_colour_.rgba())
                            .arg(width)
                            .arg(height)
                            .arg(pixel_ratio);
    QMutexLocker lock(&pictures_mutex);
    auto& kept = pictures();
    if (auto it = kept.constFind(key); it != kept.cend()) return *it;
    if (kept.size() >= kMaxPictures) kept.clear();
    return *kept.insert(key, draw(removes_, hovered_, pressed_, glyph_, glyph_colour_, width, height, pixel_ratio));
}

void GlyphButton::look_changed() {
    look_dirty_ = true;
    update();
}

void GlyphButton::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        look_changed();
        if (tooltip_) tooltip_->setSize(now.size());
    }
}

QSGNode* GlyphButton::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        look_dirty_ = true;
    }
    if (look_dirty_) {
        const QImage img = picture(width(), height(), picture_ratio(window()->effectiveDevicePixelRatio()));
        node->setTexture(window()->createTextureFromImage(img, QQuickWindow::TextureCanUseAtlas));
        // Whole pixels of the picture at its own ratio: where the size falls between pixels, the
        // picture runs up to a pixel past the item, transparent, rather than being stretched.
        node->setRect(QRectF(0, 0, img.width() / img.devicePixelRatio(), img.height() / img.devicePixelRatio()));
        look_dirty_ = false;
    }
    return node;
}

void GlyphButton::set_hovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    if (hovered)
        make_tooltip();
    else
        drop_tooltip();
    emit hoveredChanged();
    look_changed();
}

void GlyphButton::set_pressed(bool pressed) {
    if (pressed_ == pressed) return;
    pressed_ = pressed;
    emit pressedChanged();
    look_changed();
}

void GlyphButton::make_tooltip() {
    QQmlEngine* engine = qmlEngine(this);
    if (tooltip_ || !engine) return;
    QQmlComponent* component = tooltip_component(engine);
    if (!component->isReady()) return;
    QObject* made = component->beginCreate(qmlContext(this));
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        return;
    }
    item->setParent(this);
    item->setParentItem(this);
    item->setSize(size());
    item->setProperty("text", tooltip_text_);
    component->completeCreate();
    tooltip_ = item;
    emit tooltipChanged();
}

void GlyphButton::drop_tooltip() {
    if (!tooltip_) return;
    // Later: the pointer's leave may still be on its way to it.
    QQuickItem* gone = tooltip_;
    tooltip_ = nullptr;
    gone->setParentItem(nullptr);
    gone->deleteLater();
    emit tooltipChanged();
}

void GlyphButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    set_hovered(true);
    set_pressed(true);
}

void GlyphButton::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_) set_hovered(contains(event->position()));
}

void GlyphButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    const bool over = contains(event->position());
    set_pressed(false);
    set_hovered(over);
    if (over) emit clicked();
}

void GlyphButton::mouseUngrabEvent() { set_pressed(false); }

// Hover is not taken, so what lies under the button sees the pointer too, as under a MouseArea.
void GlyphButton::hoverEnterEvent(QHoverEvent* event) {
    set_hovered(true);
    event->ignore();
}

void GlyphButton::hoverMoveEvent(QHoverEvent* event) {
    if (!pressed_) set_hovered(contains(event->position()));
    event->ignore();
}

void GlyphButton::hoverLeaveEvent(QHoverEvent* event) {
    if (!pressed_) set_hovered(false);
    event->ignore();
}

}  // namespace nv::ui
