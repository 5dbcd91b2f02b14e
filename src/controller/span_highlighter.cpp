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

SpanHighlighter::SpanHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    if (document)
        QObject::connect(document, &QTextDocument::contentsChange, this,
                         [this](int position, int removed, int added) { text_changed(position, removed, added); });
}

void SpanHighlighter::text_changed(int position, int removed, int added) {
    const int shift = added - removed;
    Runs kept;
    kept.reserve(runs_.size());
    for (const ColourRun& run : runs_) {
        if (run.start + run.length <= position)
            kept.push_back(run);
        else if (run.start >= position + removed)
            kept.push_back({run.start + shift, run.length, run.colour});
        // A run the edit cuts into is dropped: its block is coloured again below anyway.
    }
    runs_ = std::move(kept);
    edited_from_ = edited_from_ < 0 ? position : std::min(edited_from_, position);
    edited_to_ = std::max(edited_to_ < 0 ? 0 : edited_to_ + shift, position + added);
}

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
        const bool edited = edited_from_ >= 0 && begin <= edited_to_ && end > edited_from_;
        if (edited || runs_within(runs_, begin, end) != runs_within(runs, begin, end)) changed.push_back(block);
    }
    runs_ = std::move(runs);
    edited_from_ = edited_to_ = -1;
    // A new text changes most blocks: one pass is cheaper than a pass per block.
    if (changed.size() > 64 && changed.size() * 4 > static_cast<std::size_t>(doc->blockCount())) {
        rehighlight();
        return;
    }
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
