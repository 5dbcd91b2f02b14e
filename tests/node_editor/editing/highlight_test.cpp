#include <gtest/gtest.h>

#include "../fake_port.h"
#include "node_editor/controller.h"
#include "node_editor/lua_highlight.h"

using namespace nv::node_editor;

namespace {
const std::string NBSP = "\xC2\xA0";
std::string font(std::string_view colour, std::string_view text) {
    return "<font color=\"" + std::string(colour) + "\">" + std::string(text) + "</font>";
}
}  // namespace

TEST(NodeEditorHighlight, Markup) {
    struct Case {
        const char* what;
        std::string code, markup;
    };
    const std::vector<Case> cases{
        {"empty text", "", NBSP},
        {"local, number, comment", "local x = 10 -- set",
         font(KEYWORD_COLOUR, "local") + " x \\= " + font(NUMBER_COLOUR, "10") + " " +
             font(COMMENT_COLOUR, "\\-\\- set")},
        {"goto and labels stay plain", "goto done ::done:: x = nil or true and false",
         "goto done \\:\\:done\\:\\: x \\= " + font(KEYWORD_COLOUR, "nil") + " " + font(KEYWORD_COLOUR, "or") + " " +
             font(KEYWORD_COLOUR, "true") + " " + font(KEYWORD_COLOUR, "and") + " " + font(KEYWORD_COLOUR, "false")},
        {"dotted name in a comment", "--a.b", font(COMMENT_COLOUR, "\\-\\-a\\.b")},
        {"indented and empty lines", "if a then\n\t\tb()\n\nend",
         font(KEYWORD_COLOUR, "if") + " a " + font(KEYWORD_COLOUR, "then") + "\n" + NBSP + NBSP + NBSP + NBSP + NBSP +
             NBSP + NBSP + NBSP + "b\\(\\)\n" + NBSP + "\n" + font(KEYWORD_COLOUR, "end")},
        {"a long comment over three lines", "--[[a\n\nb]]",
         font(COMMENT_COLOUR, "\\-\\-\\[\\[a") + "\n" + NBSP + "\n" + font(COMMENT_COLOUR, "b\\]\\]")},
        {"string and non-ASCII text", "print(\"é\")", "print\\(" + font(STRING_COLOUR, "\\\"é\\\"") + "\\)"},
        {"unterminated string keeps the colours before it", "local n = 1 x = \"abc",
         font(KEYWORD_COLOUR, "local") + " n \\= " + font(NUMBER_COLOUR, "1") +
             " x \\= " + font(STRING_COLOUR, "\\\"abc")},
        {"a #! first line", "#!/usr/bin/lua\nreturn", "\\#\\!\\/usr\\/bin\\/lua\n" + font(KEYWORD_COLOUR, "return")},
        {"blanks that HTML would fold stay inside a coloured span", "--[[\n  x  y\tz]]",
         font(COMMENT_COLOUR, "\\-\\-\\[\\[") + "\n" +
             font(COMMENT_COLOUR, NBSP + NBSP + "x " + NBSP + "y" + NBSP + NBSP + NBSP + NBSP + "z\\]\\]")},
        {"markup characters in a string are entities", "s = \"<a & b>\"",
         "s \\= " + font(STRING_COLOUR, "\\\"&lt;a &amp; b&gt;\\\"")},
    };
    for (const Case& c : cases) EXPECT_EQ(lua_highlight_markup(c.code), c.markup) << c.what;
}

TEST(NodeEditorHighlight, SpansCoverTheTextAndTheHandlerIsGuarded) {
    const std::string code = "local t = { 1, 'two', [[three]] } -- four\nreturn t";
    const auto spans = lua_highlight_spans(code);
    std::size_t at = 0;
    for (const auto& s : spans) {
        EXPECT_EQ(s.start, at);
        at = s.end;
    }
    EXPECT_EQ(at, code.size());

    auto window = std::make_shared<test::FakePort>();
    auto handler = make_highlight_lua_handler(window);
    handler("x = 1");
    handler("x = 1");
    EXPECT_EQ(window->markup_stores, 1);
    std::thread([&] { handler("y = 2"); }).join();
    EXPECT_EQ(window->markup_stores, 1);
    window.reset();
    handler("z = 3");  // nothing happens once the window is gone
}
