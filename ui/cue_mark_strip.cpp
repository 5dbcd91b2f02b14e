#include "cue_mark_strip.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>

namespace nv::ui {
namespace {

// A label can reach into the view from this far left of it, a marker from this far right.
constexpr double kMarginPixels = 100.0;
// Label boxes kept painted, across tracks; past this they are all painted again as needed.
constexpr qsizetype kLabelBoxesKept = 4096;

const QColor kBeatSync(0x57, 0xd9, 0x57), kNoBeatSync(0xd9, 0x57, 0x57), kPanel(0xe1, 0xe1, 0xe1);

int role_of(const QAbstractItemModel& model, const char* name) { return model.roleNames().key(name, -1); }

}  // namespace

CueMarkStrip::CueMarkStrip(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void CueMarkStrip::set_list(int which, QAbstractItemModel* model) {
    List& list = lists_[which];
    if (list.model == model) return;
    for (const auto& c : list.connections) disconnect(c);
    list.connections.clear();
    list.model = model;
    if (model) {
        // A refill sends a signal per changed row: the list is read once, before the next frame.
        const auto changed = [this, which] {
            lists_dirty_[which] = true;
            polish();
        };
        list.connections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, changed),
            connect(model, &QAbstractItemModel::rowsRemoved, this, changed),
            connect(model, &QAbstractItemModel::rowsMoved, this, changed),
            connect(model, &QAbstractItemModel::modelReset, this, changed),
            connect(model, &QAbstractItemModel::layoutChanged, this, changed),
            connect(model, &QAbstractItemModel::dataChanged, this, changed),
            connect(model, &QObject::destroyed, this, [this, which] { set_list(which, nullptr); }),
        };
    }
    lists_dirty_[which] = true;
    polish();
    emit which == 0 ? cuesChanged() : panel_cuesChanged();
}

void CueMarkStrip::read_list(int which) {
    List& list = lists_[which];
    list.by_time.clear();
    lists_dirty_[which] = false;
    QAbstractItemModel* model = list.model.data();
    if (!model) return;
    const int time = role_of(*model, "time"), label = role_of(*model, "label"), sync = role_of(*model, "beat_sync");
    if (time < 0) return;
    const int rows = model->rowCount();
    list.by_time.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const QModelIndex at = model->index(r, 0);
        const double t = model->data(at, time).toDouble();
        if (!std::isfinite(t)) continue;  // never in view, and would break the order
        list.by_time.push_back(Cue{t, r, label >= 0 ? model->data(at, label).toString() : QString(),
                                   sync >= 0 && model->data(at, sync).toBool()});
    }
    std::stable_sort(list.by_time.begin(), list.by_time.end(),
                     [](const Cue& a, const Cue& b) { return a.time < b.time; });
}

void CueMarkStrip::set_view(QPointF view) {
    if (view == view_) return;
    view_ = view;
    if (seconds_per_pixel() != scale_ || !view_inside()) laid_out_ = false;
    update();
    emit viewChanged();
}

void CueMarkStrip::set_font_pixel_size(int size) {
    if (size == font_pixel_size_) return;
    font_pixel_size_ = size;
    label_boxes_.clear();
    invalidate();
    emit font_pixel_sizeChanged();
}

void CueMarkStrip::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) invalidate();
}

void CueMarkStrip::updatePolish() {
    for (int which = 0; which < 2; ++which)
        if (lists_dirty_[which]) {
            read_list(which);
            laid_out_ = false;
        }
    update();
}

void CueMarkStrip::invalidate() {
    laid_out_ = false;
    update();
}

double CueMarkStrip::seconds_per_pixel() const {
    return view_.y() > 0.0 && width() > 0.0 && std::isfinite(view_.y()) ? view_.y() / width() : 0.0;
}

bool CueMarkStrip::view_inside() const {
    const double s = seconds_per_pixel();
    if (!laid_out_ || s <= 0.0) return false;
    const double left = view_.x() - view_.y() / 2.0 - kMarginPixels * s;
    const double right = view_.x() + view_.y() / 2.0 + kMarginPixels * s;
    return left >= first_time_ && right <= first_time_ + columns_ * s;
}

double CueMarkStrip::picture_x() const {
    const double s = seconds_per_pixel();
    return s > 0.0 ? (first_time_ - (view_.x() - view_.y() / 2.0)) / s : 0.0;
}

void CueMarkStrip::lay_out() {
    laid_out_ = true;
    picture_dirty_ = true;
    marks_.clear();
    const double s = seconds_per_pixel();
    scale_ = s;
    if (s <= 0.0 || height() <= 0.0) {
        columns_ = 0;
        return;
    }
    // A view's width either side of the view, in whole pixels of its scale.
    const int view_columns = static_cast<int>(std::ceil(width()));
    columns_ = 3 * view_columns;
    first_time_ = view_.x() - view_.y() / 2.0 - view_columns * s;
    // Per column the mark on top: the panel's over the cached, a later row over an earlier one.
    struct Top {
        int which = -1, row = -1;
        const Cue* cue = nullptr;
    };
    std::vector<Top> top(static_cast<std::size_t>(columns_));
    const double end = first_time_ + columns_ * s;
    for (int which = 0; which < 2; ++which) {
        const auto& cues = lists_[which].by_time;
        auto it =
            std::lower_bound(cues.begin(), cues.end(), first_time_, [](const Cue& c, double t) { return c.time < t; });
        for (; it != cues.end() && it->time < end; ++it) {
            const int column = std::clamp(static_cast<int>(std::floor((it->time - first_time_) / s)), 0, columns_ - 1);
            Top& t = top[static_cast<std::size_t>(column)];
            if (which > t.which || (which == t.which && it->row > t.row)) t = Top{which, it->row, &*it};
        }
    }
    std::vector<std::pair<std::pair<int, int>, int>> order;  // ((list, row), column)
    for (int c = 0; c < columns_; ++c)
        if (top[static_cast<std::size_t>(c)].cue) order.push_back({{top[c].which, top[c].row}, c});
    std::sort(order.begin(), order.end());
    marks_.reserve(order.size());
    for (const auto& [key, column] : order) {
        const Cue& cue = *top[static_cast<std::size_t>(column)].cue;
        marks_.push_back(Mark{column, cue.label, key.first == 1 ? kPanel : cue.beat_sync ? kBeatSync : kNoBeatSync});
    }
}

const QImage& CueMarkStrip::label_box(const QString& label, const QColor& color) {
    const QString key = color.name() + label;
    auto found = label_boxes_.constFind(key);
    if (found != label_boxes_.constEnd()) return *found;
    if (label_boxes_.size() >= kLabelBoxesKept) label_boxes_.clear();
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(font_pixel_size_, 1));
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF size(metrics.horizontalAdvance(label) + 6, metrics.height() + 2);
    QImage box(QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    box.setDevicePixelRatio(dpr);
    QColor fill = color;
    fill.setAlpha(216);
    box.fill(fill);
    QPainter p(&box);
    p.setFont(font);
    p.setPen(QColor(0x14, 0x14, 0x14));
    p.drawText(QPointF(3, 1 + metrics.ascent()), label);
    p.end();
    return *label_boxes_.insert(key, box);
}

void CueMarkStrip::paint() {
    picture_dirty_ = false;
    texture_current_ = false;
    ++paints_;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int h = static_cast<int>(std::ceil(height()));
    if (columns_ <= 0 || h <= 0 || marks_.empty()) {
        picture_ = QImage();
        return;
    }
    picture_ = QImage(QSize(static_cast<int>(std::ceil((columns_ + 2) * dpr)), static_cast<int>(std::ceil(h * dpr))),
                      QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(dpr);
    picture_.fill(Qt::transparent);
    // The lines go straight into the pixels, a mark over the ones before it: a painter's fill
    // per mark costs far more (it hands each to its thread pool).
    const int rows = picture_.height(), stride = picture_.width();
    auto* pixels = reinterpret_cast<QRgb*>(picture_.bits());
    for (const Mark& m : marks_) {
        const QRgb line = qPremultiply(qRgba(m.color.red(), m.color.green(), m.color.blue(), 191));
        const int from = static_cast<int>(std::floor(m.column * dpr));
        const int to = std::min(stride, static_cast<int>(std::ceil((m.column + 2) * dpr)));
        for (int y = 0; y < rows; ++y)
            for (int x = from; x < to; ++x) pixels[y * stride + x] = line;
    }
    QPainter p(&picture_);
    for (const Mark& m : marks_)
        if (!m.label.isEmpty()) p.drawImage(QPointF(m.column, 0), label_box(m.label, m.color));
}

QSGNode* CueMarkStrip::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (!laid_out_) lay_out();
    if (picture_dirty_) paint();
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (picture_.isNull()) {
        delete node;
        texture_current_ = false;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
        texture_current_ = false;
    }
    if (!texture_current_) {
        node->setTexture(window()->createTextureFromImage(picture_));
        texture_current_ = true;
    }
    const QSizeF size(picture_.width() / picture_.devicePixelRatio(), picture_.height() / picture_.devicePixelRatio());
    // Whole pixels: the marks stay as sharp as they were painted while the strip moves.
    node->setRect(QRectF(QPointF(std::round(picture_x()), 0), size));
    return node;
}

QVariantList CueMarkStrip::marks() {
    for (int which = 0; which < 2; ++which)
        if (lists_dirty_[which]) {
            read_list(which);
            laid_out_ = false;
        }
    if (!laid_out_) lay_out();
    QVariantList out;
    const double x0 = picture_x();
    for (const Mark& m : marks_)
        out.push_back(QVariantMap{{"x", x0 + m.column}, {"label", m.label}, {"color", m.color}});
    return out;
}

}  // namespace nv::ui
