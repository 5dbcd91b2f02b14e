#include "item_check.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QColor>
#include <algorithm>
#include <cmath>

namespace nv::window_check {
namespace {

// Layout rounding: an edge this far over its box still reads as inside.
constexpr double kSlack = 1.0;
// Two texts overlap when they share more than this in both directions.
constexpr double kOverlap = 1.5;

struct Shown {
    QRectF clip;        // every clipping parent and the window: what can be seen at all
    QRectF must_fit;    // the clipping parents since the nearest scrolling view, and the window
    bool scrolls = false;
};

struct Text {
    QString text;
    QRectF seen;  // the painted text inside everything that clips it
    int order;    // its place in the paint order
    std::vector<Finding> found;  // what is wrong with it, unless something drawn later covers it
};

// An opaque area drawn over what came before it.
struct Cover {
    QRectF rect;
    int order;
};

bool opaque(const QQuickItem* i, double opacity) {
    if (opacity < 0.999 || !i->inherits("QQuickRectangle")) return false;
    return i->property("color").value<QColor>().alpha() == 255;
}

// Children in the order they are drawn: by z, then as declared.
QList<QQuickItem*> paint_order(const QQuickItem* i) {
    QList<QQuickItem*> children = i->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    return children;
}

bool inside(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - kSlack && inner.top() >= outer.top() - kSlack &&
           inner.right() <= outer.right() + kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

QString where(const QRectF& r) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(std::lround(r.x()))
        .arg(std::lround(r.y()))
        .arg(std::lround(r.width()))
        .arg(std::lround(r.height()));
}

// The QML type a person would call it by: "AppButton" of "AppButton_QMLTYPE_12".
QString type_name(const QObject* o) {
    QString name = QString::fromLatin1(o->metaObject()->className());
    if (const auto cut = name.indexOf(QStringLiteral("_QML")); cut > 0) name.truncate(cut);
    if (name.startsWith(QStringLiteral("QQuick"))) name.remove(0, 6);
    return name;
}

bool is_text(const QQuickItem* i) { return i->inherits("QQuickText"); }
bool is_field(const QQuickItem* i) { return i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit"); }

bool takes_pointer(const QQuickItem* i) {
    if (i->acceptedMouseButtons() != Qt::NoButton) return true;
    for (const QObject* child : i->children())
        if (child->inherits("QQuickPointerHandler")) return true;
    return false;
}

// A control's own words: its first text inside, else its name.
QString control_name(QQuickItem* control) {
    QQuickItem* owner = control->parentItem() && control->inherits("QQuickMouseArea") ? control->parentItem() : control;
    QString label;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* i) {
        if (!label.isEmpty() || !i->isVisible()) return;
        if (is_text(i) || is_field(i)) label = i->property("text").toString();
        for (QQuickItem* c : i->childItems()) find(c);
    };
    find(owner);
    QString name = type_name(owner);
    if (!owner->objectName().isEmpty()) name += QStringLiteral(" '%1'").arg(owner->objectName());
    if (!label.isEmpty()) name += QStringLiteral(" \"%1\"").arg(label.left(40));
    return name;
}

class Walk {
public:
    Walk(QQuickWindow& window, const Rules& rules)
        : window_rect_(0, 0, window.width(), window.height()), may_elide_(rules.may_elide), scrolls_(rules.scrolls) {}

    void item(QQuickItem* i, Shown shown, double opacity) {
        opacity *= i->opacity();
        if (!i->isVisible() || opacity <= 0.01) return;
        const QRectF box = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        const int order = next_order_++;
        if (i->clip()) {
            shown.clip &= box;
            shown.must_fit &= box;
        }
        if (opaque(i, opacity) && !(box & shown.clip).isEmpty()) covers_.push_back({box & shown.clip, order});
        if (is_text(i) || is_field(i)) text(i, shown, box, order);
        else if (takes_pointer(i) && i->width() > 0 && i->height() > 0) control(i, shown, box);
        if (i->inherits("QQuickFlickable") || scrolls_(i)) {
            // What lies in a scrolling view may be scrolled out of it.
            shown.scrolls = true;
            shown.must_fit = QRectF(-1e7, -1e7, 2e7, 2e7);
        }
        for (QQuickItem* child : paint_order(i)) item(child, shown, opacity);
    }

    std::vector<Finding> findings() {
        // A text that something opaque drawn later covers is not seen (a tab over another).
        std::erase_if(texts_, [&](const Text& t) {
            return std::any_of(covers_.begin(), covers_.end(), [&](const Cover& c) {
                return c.order > t.order && c.rect.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(t.seen);
            });
        });
        for (auto& t : texts_) std::move(t.found.begin(), t.found.end(), std::back_inserter(found_));
        std::erase_if(texts_, [](const Text& t) { return t.seen.isEmpty(); });
        for (std::size_t a = 0; a < texts_.size(); ++a)
            for (std::size_t b = a + 1; b < texts_.size(); ++b) {
                const QRectF both = texts_[a].seen & texts_[b].seen;
                if (both.width() > kOverlap && both.height() > kOverlap)
                    found_.push_back({Kind::Overlap, texts_[a].text,
                                      QStringLiteral("over \"%1\" at %2").arg(texts_[b].text, where(both))});
            }
        return std::move(found_);
    }

private:
    void text(QQuickItem* i, const Shown& shown, const QRectF& box, int order) {
        const QString words = i->property("text").toString().simplified();
        if (words.isEmpty()) return;
        // A text's painted lines; a field shows its box and scrolls its text within it.
        const QRectF painted = is_text(i) ? i->mapRectToScene(i->boundingRect()) : box;
        if (painted.isEmpty()) return;
        const QRectF seen = painted & shown.clip;
        if (seen.isEmpty() && shown.scrolls) return;  // scrolled out of view
        Text t{words, seen, order, {}};
        if (is_text(i) && i->property("truncated").toBool() && !may_elide_(words))
            t.found.push_back({Kind::Elided, words, QStringLiteral("box %1").arg(where(painted))});
        // In a scrolling view only the parents inside it bound the text; elsewhere the window too.
        const QRectF room = shown.scrolls ? shown.must_fit : shown.must_fit & window_rect_;
        if (!inside(painted, room)) {
            const bool out_of_window = !shown.scrolls && !inside(painted, window_rect_);
            t.found.push_back({out_of_window ? Kind::OutsideWindow : Kind::Clipped, words,
                               QStringLiteral("text %1, room %2").arg(where(painted), where(room))});
        }
        texts_.push_back(std::move(t));
    }

    void control(QQuickItem* i, const Shown& shown, const QRectF& box) {
        if (shown.scrolls || inside(box, window_rect_)) return;
        found_.push_back({Kind::ControlOutside, control_name(i), QStringLiteral("at %1").arg(where(box))});
    }

    QRectF window_rect_;
    const std::function<bool(const QString&)>& may_elide_;
    const std::function<bool(const QQuickItem*)>& scrolls_;
    std::vector<Text> texts_;
    std::vector<Cover> covers_;
    int next_order_ = 0;
    std::vector<Finding> found_;
};

}  // namespace

QString kind_name(Kind kind) {
    switch (kind) {
    case Kind::Elided: return QStringLiteral("elided");
    case Kind::Clipped: return QStringLiteral("cut by its parent");
    case Kind::OutsideWindow: return QStringLiteral("outside the window");
    case Kind::Overlap: return QStringLiteral("overlaps");
    case Kind::ControlOutside: return QStringLiteral("control outside the window");
    }
    return {};
}

std::vector<Finding> check_items(QQuickWindow& window, const Rules& rules) {
    Walk walk(window, rules);
    const QRectF all(0, 0, window.width(), window.height());
    walk.item(window.contentItem(), Shown{all, all, false}, 1.0);
    return walk.findings();
}

}  // namespace nv::window_check
