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
    auto colour_of = [&](const QString& text) -> QString {
        for (const Fragment& r : runs)
            if (r.text == text) return r.colour;
        ADD_FAILURE() << "no fragment " << text.toStdString();
        return {};
    };
    EXPECT_EQ(colour_of("local"), "#d676ff");
    EXPECT_EQ(colour_of("10"), "#ff9d00");
    EXPECT_EQ(colour_of("-- a.b"), "#6a9955");
    EXPECT_EQ(colour_of("\"hi\""), "#9dff5b");
    EXPECT_EQ(colour_of("[[s]]"), "#9dff5b");
    EXPECT_EQ(colour_of("return"), "#d676ff");
    EXPECT_EQ(colour_of("nil"), "#d676ff");
    // The uncoloured text between the tokens reads back unescaped.
    QString all;
    for (const Fragment& r : runs) all += r.text;
    for (const char* plain : {" x = ", "print(", " .. ", ")"}) EXPECT_TRUE(all.contains(plain)) << plain;

    // Markup characters in the code stay text: no tag, emphasis or link is read from them.
    const std::string tricky = "if a < b and t[\"<i>*x*</i> &amp;\"] then _y_ = `z` end -- a  <b>";
    QString back;
    for (const Fragment& r : read_back(nv::node_editor::lua_highlight_markup(tricky))) back += r.text;
    back.replace(QChar(0x00A0), QChar(' '));
    EXPECT_EQ(back.toStdString(), tricky);
    for (const Fragment& r : read_back(nv::node_editor::lua_highlight_markup(tricky)))
        if (r.text == "\"<i>*x*</i>\"") {
            EXPECT_EQ(r.colour, "#9dff5b");
        }
}
