#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace nv::ui {

// A small captionless button at the end of a node card's argument row, drawn as one picture: its
// fill, frame and glyph. A card holds two per row, and a Rectangle, a Text and a MouseArea for each
// made a long card slow to build. The pictures are shared by every button that looks the same.
// It clicks as a MouseArea does, on a press and a release both over it, and while the pointer is
// over it it holds a HoverTooltip with its `tooltip_text`.
class GlyphButton : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The round remove button, red under the pointer; otherwise a framed one.
    Q_PROPERTY(bool removes READ removes WRITE set_removes NOTIFY removesChanged)
    Q_PROPERTY(QString glyph READ glyph WRITE set_glyph NOTIFY glyphChanged)
    Q_PROPERTY(QColor glyph_colour READ glyph_colour WRITE set_glyph_colour NOTIFY glyph_colourChanged)
    Q_PROPERTY(QString tooltip_text READ tooltip_text WRITE set_tooltip_text NOTIFY tooltip_textChanged)
    // The scale it is shown at beyond the window's pixel ratio (a zoomed view's), so its picture is
    // drawn at the size it shows rather than stretched or squeezed.
    Q_PROPERTY(qreal zoom READ zoom WRITE set_zoom NOTIFY zoomChanged)
    // The HoverTooltip, while the pointer is over the button; null otherwise.
    Q_PROPERTY(QQuickItem* tooltip READ tooltip NOTIFY tooltipChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)

public:
    explicit GlyphButton(QQuickItem* parent = nullptr);

    bool removes() const { return removes_; }
    void set_removes(bool removes);
    const QString& glyph() const { return glyph_; }
    void set_glyph(const QString& glyph);
    QColor glyph_colour() const { return glyph_colour_; }
    void set_glyph_colour(const QColor& colour);
    const QString& tooltip_text() const { return tooltip_text_; }
    void set_tooltip_text(const QString& text);
    qreal zoom() const { return zoom_; }
    void set_zoom(qreal zoom);
    QQuickItem* tooltip() const { return tooltip_; }
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }


signals:
    void removesChanged();
    void glyphChanged();
    void glyph_colourChanged();
    void tooltip_textChanged();
    void zoomChanged();
    void tooltipChanged();
    void hoveredChanged();
    void pressedChanged();
    void clicked();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    // The button's picture at a size and pixels per unit: what it draws, kept for the look's next use.
    QImage picture(qreal width, qreal height, qreal pixel_ratio) const;
    // Its pixels per unit at a window's pixel ratio: the zoom's, rounded up to a quarter.
    qreal picture_ratio(qreal window_ratio) const;
    void set_hovered(bool hovered);
    void set_pressed(bool pressed);
    void look_changed();
    void make_tooltip();
    void drop_tooltip();

    bool removes_ = false;
    QString glyph_;
    QColor glyph_colour_{0x9a, 0x9a, 0x9a};
    QString tooltip_text_;
    qreal zoom_ = 1;
    bool hovered_ = false;
    bool pressed_ = false;
    bool look_dirty_ = true;
    QPointer<QQuickItem> tooltip_;
};

}  // namespace nv::ui
