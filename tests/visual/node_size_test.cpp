// Node sizes by shape (operator, code, box) and the comment summary that adds a line to a node.
#include "visual/node_size.h"

#include <gtest/gtest.h>

#include "visual/comment_summary.h"

using namespace nv::visual;

namespace {

GraphArg arg(std::string name, std::string value, bool editable = true) {
    GraphArg a;
    a.name = std::move(name);
    a.value = std::move(value);
    a.has_input = true;
    a.value_editable = editable;
    return a;
}

GraphNode node(NodeClass cls, std::string kind, std::string label, std::vector<GraphArg> args,
               std::string comment_before = "") {
    GraphNode n;
    n.category = static_cast<std::uint8_t>(cls);
    n.kind = std::move(kind);
    n.label = std::move(label);
    n.args = std::move(args);
    n.comment_before = std::move(comment_before);
    n.id = 1;
    return n;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(VisualNodeSize, EachShapeFollowsItsFormula) {
    const std::string line20 = repeat("x", 20);
    struct Case {
        const char* what;
        GraphNode n;
        float width, height;
    };
    const Case cases[] = {
        {"binop with 1 and 2", node(NodeClass::Expression, "binop:+:", "+", {arg("a", "1"), arg("b", "2")}), 88, 52},
        {"operator without arguments", node(NodeClass::Expression, "binop:+:", "+", {}), 88, 30},
        {"wide operands and a word symbol",
         node(NodeClass::Expression, "binop:and:", "and", {arg("a", repeat("v", 30))}), 130 + 16 + 43 + 16, 30},
        {"unop is an operator too", node(NodeClass::Expression, "unop:not:", "not", {arg("a", "x")}), 28 + 16 + 43 + 16,
         30},
        {"raw of three lines", node(NodeClass::RawLua, "raw", "Lua", {arg("", "a\n" + line20 + "\nb")}), 208, 90},
        {"raw with a comment above", node(NodeClass::RawLua, "raw", "Lua", {arg("", "a\n" + line20 + "\nb")}, "-- why"),
         208, 106},
        {"a final line feed is one more line", node(NodeClass::RawLua, "raw", "Lua", {arg("", "abc\n")}), 170, 76},
        {"empty code node", node(NodeClass::RawLua, "comment", "", {}), 170, 62},
        {"raw:: expression is code", node(NodeClass::Expression, "raw::", "", {arg("", "f(x)")}), 170, 62},
        {"If node", node(NodeClass::Flow, "if", "If", {arg("if", "true"), arg("else", "", false)}), 172.2f, 76},
        {"box is at most 460", node(NodeClass::Call, "f", repeat("w", 100), {}), 460, 36},
        {"code is at most 640", node(NodeClass::RawLua, "raw", "", {arg("", repeat("y", 200))}), 640, 62},
        {"box is at least 170", node(NodeClass::Call, "f", "", {}), 170, 36},
        {"labels count characters", node(NodeClass::Call, "f", repeat("\xC3\xA9", 20), {}), 214, 36},
    };
    for (const Case& c : cases) {
        const NodeSize s = node_size(c.n);
        EXPECT_FLOAT_EQ(s.width, c.width) << c.what;
        EXPECT_FLOAT_EQ(s.height, c.height) << c.what;
    }
}

TEST(VisualCommentSummary, LinesLoseTheirCommentMarksAndJoinWithADot) {
    struct Case {
        const char* before;
        const char* after;
        const char* summary;
    };
    const Case cases[] = {
        {"-- Launch a clip.\n--[[ note ]]", "", "Launch a clip. \xC2\xB7 note"},
        {"----\n--[[]]\n--[==[ ]==]", "", ""},
        {"-- a = b==", "", "a = b"},
        {"-- first\r\n", "-- trailing", "first \xC2\xB7 trailing"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        GraphNode n;
        n.comment_before = c.before;
        n.comment_after = c.after;
        EXPECT_EQ(comment_summary(n), c.summary) << c.before;
    }
}
