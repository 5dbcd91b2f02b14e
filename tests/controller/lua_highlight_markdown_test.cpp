// The Code tab's colouring markup, read back by Qt's own Markdown reader: every token keeps its
// text and colour.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <memory>

#include "node_editor/lua_highlight.h"

namespace {

struct Fragment {
    QString text;
    QString colour;  // empty when the run has no colour of its own
    bool operator==(const Fragment&) const = default;
};

std::vector<Fragment> read_back(const std::string& markup) {
    QTextDocument doc;
    doc.setMarkdown(QString::fromStdString(markup));
    std::vector<Fragment> runs;
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            const QString colour =
                format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name() : QString();
            runs.push_back({f.text(), colour});
        }
    }
    return runs;
}

// The colour of the run whose text is exactly `text`; a failure when no run has that text. Qt reads
// a run of spaces as a space and no-break spaces.
QString colour_of(const std::vector<Fragment>& runs, const QString& text) {
    for (const Fragment& r : runs)
        if (QString(r.text).replace(QChar(0x00A0), QChar(' ')) == text) return r.colour;
    ADD_FAILURE() << "no fragment " << text.toStdString();
    return {};
}

}  // namespace

TEST(LuaHighlightMarkdown, QtReadsEveryTokenWithItsColour) {
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    const std::string code = "local x = 10 -- a.b\nprint(\"hi\" .. [[s]])\nreturn nil";
    const auto runs = read_back(nv::node_editor::lua_highlight_markup(code));
    EXPECT_EQ(colour_of(runs, "local"), "#d676ff");
    EXPECT_EQ(colour_of(runs, "10"), "#ff9d00");
    EXPECT_EQ(colour_of(runs, "-- a.b"), "#6a9955");
    EXPECT_EQ(colour_of(runs, "\"hi\""), "#9dff5b");
    EXPECT_EQ(colour_of(runs, "[[s]]"), "#9dff5b");
    EXPECT_EQ(colour_of(runs, "return"), "#d676ff");
    EXPECT_EQ(colour_of(runs, "nil"), "#d676ff");
    // The uncoloured text between the tokens reads back unescaped.
    QString all;
    for (const Fragment& r : runs) all += r.text;
    for (const char* plain : {" x = ", "print(", " .. ", ")"}) EXPECT_TRUE(all.contains(plain)) << plain;

    // Markup characters in the code stay text: no tag, emphasis or link is read from them.
    const std::string tricky = "if a < b and t[\"<i>*x*</i> &amp;\"] then _y_ = `z` end -- a  <b>";
    const auto tricky_runs = read_back(nv::node_editor::lua_highlight_markup(tricky));
    QString back;
    for (const Fragment& r : tricky_runs) back += r.text;
    back.replace(QChar(0x00A0), QChar(' '));
    EXPECT_EQ(back.toStdString(), tricky);
    // The string holding the markup characters and the comment ending in a tag keep their colours.
    EXPECT_EQ(colour_of(tricky_runs, "\"<i>*x*</i> &amp;\""), "#9dff5b");
    EXPECT_EQ(colour_of(tricky_runs, "-- a  <b>"), "#6a9955");
    EXPECT_EQ(colour_of(tricky_runs, "then"), "#d676ff");
}
