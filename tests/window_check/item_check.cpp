#include "item_check.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QJSValue>
#include <QLineF>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <optional>

namespace nv::window_check {
namespace {

// Layout rounding: an edge this far over its box still reads as inside.
constexpr double kSlack = 1.0;
// Two texts overlap when they share more than this in both directions.
constexpr double kOverlap = 1.5;
// The smallest text a person reads at a glance on a screen at 96 dpi, as drawn: its font's size
// times every scale it is shown at, a zoomed view's too. Below it DejaVu Sans's digits (3, 8, 9)
// and small letters blur into each other.
constexpr double kReadablePixels = 10.0;
// A text the program sizes itself where room is tight (a small main window's texts, fitted cue
// columns) may go one pixel further, the floor that sizing stops at; a scaled view may not.
constexpr double kTightPixels = 9.0;
constexpr QRectF kUnbounded(-1e7, -1e7, 2e7, 2e7);

struct Shown {
    QRectF clip;        // every clipping parent and the window: what can be seen at all
    QRectF must_fit;    // the clipping parents since the nearest scrolling view, and the window
    bool scrolls = false;
    QRectF face;        // the face of the control the text labels, inside its frame; empty if none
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
    QString name;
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

QString item_name(const QQuickItem* i) {
    return i->objectName().isEmpty() ? type_name(i) : QStringLiteral("%1 '%2'").arg(type_name(i), i->objectName());
}

bool is_text(const QQuickItem* i) { return i->inherits("QQuickText"); }
bool is_field(const QQuickItem* i) { return i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit"); }

bool takes_pointer(const QQuickItem* i) {
    if (i->acceptedMouseButtons() != Qt::NoButton) return true;
    for (const QObject* child : i->children())
        if (child->inherits("QQuickPointerHandler")) return true;
    return false;
}

bool covers_box(const QQuickItem* child, const QQuickItem* parent) {
    return child->x() <= kSlack && child->y() <= kSlack && child->x() + child->width() >= parent->width() - kSlack &&
           child->y() + child->height() >= parent->height() - kSlack;
}

// A control a text labels: an item pressed as a whole (itself, or a press area over all of it),
// not a view that scrolls. Its face is its box inside the widest frame drawn over all of it.
std::optional<QRectF> control_face(const QQuickItem* i, const QRectF& box) {
    if (i->inherits("QQuickFlickable") || i->width() <= 0 || i->height() <= 0) return std::nullopt;
    bool pressed_whole = takes_pointer(i);
    double frame = 0;
    for (const QQuickItem* c : i->childItems()) {
        if (!c->isVisible() || !covers_box(c, i)) continue;
        if (takes_pointer(c) && !c->inherits("QQuickFlickable")) pressed_whole = true;
        if (c->inherits("QQuickRectangle")) {
            const QObject* border = c->property("border").value<QObject*>();
            if (border) frame = std::max(frame, border->property("width").toDouble());
        }
    }
    if (!pressed_whole) return std::nullopt;
    return box.adjusted(frame, frame, -frame, -frame);
}

// The scale a text is shown at, which every ancestor's scale and transform make up.
double shown_scale(const QQuickItem* i) {
    return QLineF(i->mapToScene(QPointF(0, 0)), i->mapToScene(QPointF(0, 1))).length();
}

// The pixel size of a text's font: for a text, what font fitting left of it.
double font_pixels(const QQuickItem* i) {
    if (is_text(i)) return i->property("fontInfo").value<QJSValue>().property(QStringLiteral("pixelSize")).toNumber();
    return QFontInfo(i->property("font").value<QFont>()).pixelSize();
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
    QString name = item_name(owner);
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
        if (opaque(i, opacity) && !(box & shown.clip).isEmpty()) covers_.push_back({box & shown.clip, order, item_name(i)});
        if (const auto face = control_face(i, box)) shown.face = *face;
        if (is_text(i) || is_field(i)) text(i, shown, box, order);
        else if (takes_pointer(i) && i->width() > 0 && i->height() > 0) control(i, shown, box);
        if (i->inherits("QQuickFlickable") || scrolls_(i)) {
            // What lies in a scrolling view may be scrolled out of it, but only the way it scrolls:
            // a view that moves up and down has its own width as the room sideways. It is no
            // button either: what it holds may scroll past its edge.
            shown.scrolls = true;
            shown.face = QRectF();
            shown.must_fit = kUnbounded;
            if (!scrolls_(i) && !scrolls_sideways(i)) shown.must_fit = QRectF(box.x(), -1e7, box.width(), 2e7);
        }
        for (QQuickItem* child : paint_order(i)) item(child, shown, opacity);
    }

    std::vector<Finding> findings() {
        // A text that something opaque drawn later covers is not seen (a tab over another)...
        std::erase_if(texts_, [&](const Text& t) {
            return std::any_of(covers_.begin(), covers_.end(), [&](const Cover& c) {
                return c.order > t.order && c.rect.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(t.seen);
            });
        });
        // ...and one it covers in part is cut where a person reads it.
        for (auto& t : texts_)
            for (const Cover& c : covers_) {
                const QRectF both = c.rect & t.seen;
                if (c.order > t.order && both.width() > kOverlap && both.height() > kOverlap) {
                    t.found.push_back({Kind::Covered, t.text, QStringLiteral("under %1 at %2").arg(c.name, where(both))});
                    break;
                }
            }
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
        } else if (!shown.face.isNull() && !inside(painted, shown.face)) {
            t.found.push_back({Kind::PastFace, words, QStringLiteral("text %1, face %2").arg(where(painted), where(shown.face))});
        }
        // Neither a small font, font fitting nor a scaled view may draw a text below what a person reads.
        const double scale = shown_scale(i);
        const double floor = std::abs(scale - 1.0) > 1e-6 ? kReadablePixels : kTightPixels;
        if (const double pixels = font_pixels(i) * scale; pixels > 0 && pixels < floor - 0.01)
            t.found.push_back({Kind::TooSmall, words,
                               QStringLiteral("drawn at %1 px at %2").arg(pixels, 0, 'f', 1).arg(where(painted))});
        texts_.push_back(std::move(t));
    }

    // A view moves sideways when it may and its content is wider than it.
    static bool scrolls_sideways(const QQuickItem* i) {
        constexpr int kVerticalFlick = 2;  // Flickable.VerticalFlick
        return i->property("flickableDirection").toInt() != kVerticalFlick &&
               i->property("contentWidth").toDouble() > i->width() + kSlack;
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
    case Kind::Covered: return QStringLiteral("partly covered");
    case Kind::PastFace: return QStringLiteral("past its control's face");
    case Kind::TooSmall: return QStringLiteral("too small to read");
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
