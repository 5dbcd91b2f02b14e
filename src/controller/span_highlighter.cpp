#include "controller/span_highlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace nv::controller {
namespace {

using Runs = std::vector<ColourRun>;

// The first run that ends after `position`.
Runs::const_iterator first_run_after(const Runs& runs, int position) {
    return std::upper_bound(runs.begin(), runs.end(), position,
                            [](int p, const ColourRun& r) { return p < r.start + r.length; });
}

// The runs' parts inside [begin, end), relative to begin.
Runs runs_within(const Runs& runs, int begin, int end) {
    Runs out;
    for (auto it = first_run_after(runs, begin); it != runs.end() && it->start < end; ++it) {
        const int from = std::max(it->start, begin);
        const int to = std::min(it->start + it->length, end);
        if (to > from) out.push_back({from - begin, to - from, it->colour});
    }
    return out;
}

}  // namespace

SpanHighlighter::SpanHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void SpanHighlighter::set_runs(Runs runs) {
    QTextDocument* doc = document();
    if (!doc) {
        runs_ = std::move(runs);
        return;
    }
    std::vector<QTextBlock> changed;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int begin = block.position();
        const int end = begin + block.length();
        if (runs_within(runs_, begin, end) != runs_within(runs, begin, end)) changed.push_back(block);
    }
    runs_ = std::move(runs);
    for (const QTextBlock& block : changed) rehighlightBlock(block);
}

void SpanHighlighter::highlightBlock(const QString& text) {
    const int begin = currentBlock().position();
    for (const ColourRun& run : runs_within(runs_, begin, begin + static_cast<int>(text.size()) + 1)) {
        QTextCharFormat format;
        format.setForeground(run.colour);
        setFormat(run.start, run.length, format);
    }
}

}  // namespace nv::controller
