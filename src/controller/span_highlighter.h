#pragma once
// Colours a text document from runs computed elsewhere (the Lua tokens of the script editor):
// each run is a UTF-16 range of the whole document with one colour. New runs re-colour only the
// blocks whose runs changed, so a keystroke costs one block, not the whole script.
#include <QColor>
#include <QSyntaxHighlighter>
#include <vector>

namespace nv::controller {

struct ColourRun {
    int start = 0;  // UTF-16 units from the document's start
    int length = 0;
    QColor colour;
    bool operator==(const ColourRun&) const = default;
};

class SpanHighlighter final : public QSyntaxHighlighter {
public:
    explicit SpanHighlighter(QTextDocument* document);

    // Sorted by start, not overlapping.
    void set_runs(std::vector<ColourRun> runs);
    const std::vector<ColourRun>& runs() const { return runs_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    // Keeps the runs in step with an edit, so blocks after it compare equal to their new runs.
    void text_changed(int position, int removed, int added);

    std::vector<ColourRun> runs_;
    // The range that edits since the last runs touched (coloured from runs that predate them).
    int edited_from_ = -1, edited_to_ = -1;
};

}  // namespace nv::controller
