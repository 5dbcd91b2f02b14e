#pragma once
// A deck's cue marks over its scrolling waveform as one picture: a marker line per cue with its
// label box at the top, the view's centre time in the middle, its span across the width. The
// picture covers the view and a view's width either side, at the view's scale, and is painted
// again only when the cues, the scale or the size change or the view nears its edge; as the track
// plays only its place moves. Of the cues that fall on one pixel of it one mark is drawn, the one
// on top (the last in the list's order; `panel_cues` over `cues`), so a strip holds at most a mark
// a pixel however many cues the track has.
#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <vector>

namespace nv::ui {

class CueMarkStrip : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Cached cues, green or red by their beat_sync flag (roles time, label, beat_sync).
    Q_PROPERTY(QAbstractItemModel* cues READ cues WRITE set_cues NOTIFY cuesChanged)
    // The panel's own cues, light grey, over the others (roles time, label).
    Q_PROPERTY(QAbstractItemModel* panel_cues READ panel_cues WRITE set_panel_cues NOTIFY panel_cuesChanged)
    // x: the time at the view's centre, y: the span of the view (seconds); no span shows nothing.
    Q_PROPERTY(QPointF view READ view WRITE set_view NOTIFY viewChanged)
    Q_PROPERTY(int font_pixel_size READ font_pixel_size WRITE set_font_pixel_size NOTIFY font_pixel_sizeChanged)

public:
    explicit CueMarkStrip(QQuickItem* parent = nullptr);

    QAbstractItemModel* cues() const { return lists_[0].model.data(); }
    void set_cues(QAbstractItemModel* model) { set_list(0, model); }
    QAbstractItemModel* panel_cues() const { return lists_[1].model.data(); }
    void set_panel_cues(QAbstractItemModel* model) { set_list(1, model); }
    QPointF view() const { return view_; }
    void set_view(QPointF view);
    int font_pixel_size() const { return font_pixel_size_; }
    void set_font_pixel_size(int size);

    // The marks the picture holds now, in drawing order: maps with x (over the item), label and
    // color. For tests and the accessibility of the labels.
    Q_INVOKABLE QVariantList marks();
    // How many times the picture was painted.
    Q_INVOKABLE int paints() const { return paints_; }

signals:
    void cuesChanged();
    void panel_cuesChanged();
    void viewChanged();
    void font_pixel_sizeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void updatePolish() override;

private:
    struct Cue {
        double time;
        int row;
        QString label;
        bool beat_sync;
    };
    struct List {
        QPointer<QAbstractItemModel> model;
        std::vector<Cue> by_time;  // sorted by time
        std::vector<QMetaObject::Connection> connections;
    };
    struct Mark {
        int column;  // pixel column of the picture
        QString label;
        QColor color;
    };

    void set_list(int which, QAbstractItemModel* model);
    void read_list(int which);
    // The view's scale or size changed, or the lists: the picture is made again at its next frame.
    void invalidate();
    // Whether the view (with 100 px each side, where a label reaches in) lies inside the picture.
    bool view_inside() const;
    double seconds_per_pixel() const;
    // The picture's first time and its marks, for the view as it stands.
    void lay_out();
    void paint();
    const QImage& label_box(const QString& label, const QColor& color);
    double picture_x() const;

    List lists_[2];
    QPointF view_{0.0, 0.0};
    int font_pixel_size_ = 10;
    // The picture: its first time, the scale it was laid out at, its pixel size, its marks.
    double first_time_ = 0.0;
    double scale_ = 0.0;
    int columns_ = 0;
    std::vector<Mark> marks_;
    QImage picture_;
    bool laid_out_ = false;
    bool picture_dirty_ = false;
    bool texture_current_ = false;
    bool lists_dirty_[2] = {false, false};
    int paints_ = 0;
    QHash<QString, QImage> label_boxes_;
};

}  // namespace nv::ui
