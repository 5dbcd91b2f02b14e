#pragma once
// What a person sees of a window's item tree: texts cut, elided, partly hidden, past their
// button's face or drawn too small to read, texts over texts, and controls out of the window's reach.
#include <QString>
#include <functional>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace nv::window_check {

enum class Kind { Elided, Clipped, OutsideWindow, Overlap, ControlOutside, Covered, PastFace, TooSmall };

struct Finding {
    Kind kind;
    QString text;    // the text, or the control's name
    QString detail;  // where it lies, in window pixels
};

QString kind_name(Kind kind);

struct Rules {
    // The texts that may be elided (values a person or a track brings in); they must still lie
    // inside their clipping parents and the window.
    std::function<bool(const QString&)> may_elide;
    // Items that scroll what they hold by their own means, as a Flickable does.
    std::function<bool(const QQuickItem*)> scrolls;
};

// Walks the shown window's items.
std::vector<Finding> check_items(QQuickWindow& window, const Rules& rules);

}  // namespace nv::window_check
