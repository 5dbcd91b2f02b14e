// The layout comment block: written and read back, key matching, and keys that could break it.
#include "visual/layout_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"
#include "visual/lua_to_graph.h"
#include "visual/run_command.h"

using namespace nv::visual;

namespace {

NodePositions place_all(const ScriptGraph& g) {
    NodePositions p;
    for (const auto& n : g.nodes) p[static_cast<std::int32_t>(n.id)] = {10.0f * n.id, -5.0f * n.id};
    return p;
}

}  // namespace

TEST(LayoutBlock, ReadingRecognisesOnlyABlockAtTheEnd) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t code_size;  // of the code part; npos: the whole text
        std::vector<LayoutEntry> entries;
    };
    const std::vector<LayoutEntry> one{{"6 entry", 1, 2}};
    const Case cases[] = {
        {"no block", "print(1)\n", std::string::npos, {}},
        {"code after the block", "x()\n--[==[ graph layout\n1 2 6 entry\n]==]\nprint(1)\n", std::string::npos, {}},
        {"trailing blanks", "x()\n\n--[==[ graph layout\n1 2 6 entry\n]==]  \n\n \n", 5, one},
        {"marker inside a line", "x() --[==[ graph layout\n1 2 6 entry\n]==]\n", std::string::npos, {}},
        {"marker first", "--[==[ graph layout\n1 2 6 entry\n]==]", 0, one},
        {"marker twice", "--[==[ graph layout\n9 9 1 f\n]==]\n--[==[ graph layout\n1 2 6 entry\n]==]\n", 33, one},
        {"CR LF",
         "x()\r\n\r\n--[==[ graph layout\r\n1 2 6 entry\r\n3 4 1 print\r\n]==]\r\n",
         7,
         {{"6 entry", 1, 2}, {"1 print", 3, 4}}},
    };
    for (const auto& c : cases) {
        auto r = read_graph_layout_comment(c.text);
        EXPECT_EQ(r.code.size(), c.code_size == std::string::npos ? std::strlen(c.text) : c.code_size) << c.name;
        EXPECT_EQ(r.code.data(), c.text) << c.name;
        EXPECT_EQ(r.entries, c.entries) << c.name;
    }
}

TEST(LayoutBlock, MalformedLinesAreSkipped) {
    auto entries =
        parse_layout_lines("1 2\n1  2 6 entry\nx 2 6 entry\n\n  -12.5 3e1 7 binop:+:  \nINF nan 1 f\n+1 -2 3 a b\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (LayoutEntry{"7 binop:+:", -12.5f, 30.0f}));
    EXPECT_TRUE(std::isinf(entries[1].x) && std::isnan(entries[1].y));
    EXPECT_EQ(entries[2], (LayoutEntry{"3 a b", 1, -2}));
}

TEST(LayoutBlock, NumbersBeyondTheFloatRangeAreClampedToIt) {
    auto entries = parse_layout_lines("1e39 -1e39 1 f\n-1e400 3.4028235e38 2 f\n");
    const float most = std::numeric_limits<float>::max();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (LayoutEntry{"1 f", most, -most}));
    EXPECT_EQ(entries[1], (LayoutEntry{"2 f", -most, most}));
}

TEST(LayoutBlock, CoordinatesRoundHalfAwayFromZero) {
    std::vector<GraphNode> nodes(5);
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        nodes[i].id = i + 1;
        nodes[i].category = 1;
        nodes[i].kind = "f";
    }
    nodes[3].kind = "g\r\nh";
    nodes[4].kind = "f]==]";
    NodePositions p{{1, {-0.4f, 2.5f}}, {2, {119.5f, -0.5f}}, {3, {NAN, 1e30f}}, {4, {0, 0}}, {5, {0, 0}}};
    EXPECT_EQ(format_layout_lines(nodes, p),
              (std::vector<std::string>{"-0 3 1 f", "120 -1 1 f", "0 9223372036854775807 1 f"}));
}

TEST(LayoutBlock, MatchingKeys) {
    using P = std::vector<std::pair<std::size_t, std::size_t>>;
    auto m = [](std::vector<std::string> a, std::vector<std::string> b) { return match_layout_keys(a, b); };
    EXPECT_EQ(m({"A", "B", "B"}, {"A", "B", "C", "B"}), (P{{0, 0}, {1, 1}, {2, 3}}));
    EXPECT_EQ(m({}, {"A"}), P{});
    EXPECT_EQ(m({"A"}, {}), P{});
    // A tie skips an element of the first list.
    EXPECT_EQ(m({"X", "A", "B", "Y"}, {"X", "B", "A", "Y"}), (P{{0, 0}, {2, 1}, {3, 3}}));
    EXPECT_EQ(m({"A", "B"}, {"A", "B"}), (P{{0, 0}, {1, 1}}));
    EXPECT_EQ(m({"", "A"}, {"", "B", "A"}), (P{{0, 0}, {1, 2}}));
}

TEST(LayoutBlock, PositionsWrittenThenReadBack) {
    const std::string code = "print(1)\nif a then\n    f(2)\nend\nfunction onBeat(deck, beat, bpm)\n    g()\nend\n";
    const ScriptGraph g = graph_from_lua_source(code).graph;
    const NodePositions placed = place_all(g);
    const std::string saved = apply_graph_layout_comment(code + "\n\n", g, placed);
    ASSERT_TRUE(saved.starts_with(code + "\n" + std::string(LAYOUT_MARKER) + "\n")) << saved;
    EXPECT_TRUE(saved.ends_with("\n]==]\n"));
    auto back = read_graph_layout_comment(saved);
    EXPECT_EQ(back.code, code + "\n");
    ASSERT_EQ(back.entries.size(), g.nodes.size());
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        EXPECT_EQ(back.entries[i].key, layout_key(g.nodes[i]));
        EXPECT_EQ(back.entries[i].x, placed.at(static_cast<std::int32_t>(g.nodes[i].id)).x);
        EXPECT_EQ(back.entries[i].y, placed.at(static_cast<std::int32_t>(g.nodes[i].id)).y);
    }
    // Nothing placed: no block, the code unchanged.
    EXPECT_EQ(apply_graph_layout_comment(code + "\n\n", g, {}), code + "\n\n");
}

TEST(LayoutBlock, PositionsFollowNodesWhoseIdsShift) {
    // The editor's graph has a statement the new text lacks: the positions of the others move along.
    const ScriptGraph before = graph_from_lua_source("print(1)\nx = 2\nf()\n").graph;
    const NodePositions placed = place_all(before);
    const std::string saved = apply_graph_layout_comment("print(1)\nf()\n", before, placed);
    auto back = read_graph_layout_comment(saved);
    ASSERT_EQ(back.entries.size(), 3u);
    EXPECT_EQ(back.entries[2], (LayoutEntry{"1 f", 40, -20}));
}

TEST(LayoutBlock, KeysThatWouldBreakTheCommentGetNoLine) {
    if (std::system("lua5.4 -v >/dev/null 2>&1") != 0) NV_SKIP_WITHOUT_PEER() << "lua5.4 not installed";
    const std::string code = "t[\"]==] print('x') --[==[\"]()\n";
    const ScriptGraph g = graph_from_lua_source(code).graph;
    const std::string saved = apply_graph_layout_comment(code, g, place_all(g));
    EXPECT_EQ(saved.find("print('x') --[==[\"]\n]==]"), std::string::npos) << saved;
    nv::test::TempDir dir;
    nv::test::write_file(dir / "s.lua",
                         "t = setmetatable({}, { __index = function() return function() end end })\n" + saved);
    const std::string out = test::run_command("lua5.4 " + (dir / "s.lua").string() + " 2>&1");
    EXPECT_EQ(out, "");
    EXPECT_EQ(read_graph_layout_comment(saved).entries.size(), 1u);  // the entry node only
}
