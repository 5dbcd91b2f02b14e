#include "text_widths.h"

#include <QFont>
#include <QHash>
#include <QTextLayout>
#include <QTextOption>

namespace nv::ui {

namespace {
// Cards repeat their names ("value", "arg", "address"), so each is laid out once. The bound only
// keeps a long session's odd names from piling up.
constexpr qsizetype kMaxKept = 4096;
}  // namespace

qreal TextWidths::advance(const QString& text, int pixel_size) const {
    if (text.isEmpty()) return 0;
    const QString key = QString::number(pixel_size) + QLatin1Char('|') + text;
    if (auto it = kept_.constFind(key); it != kept_.cend()) return *it;
    QFont font;
    font.setPixelSize(pixel_size);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    if (kept_.size() >= kMaxKept) kept_.clear();
    return *kept_.insert(key, line.naturalTextWidth());
}

}  // namespace nv::ui
