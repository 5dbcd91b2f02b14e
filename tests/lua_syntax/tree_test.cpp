// The tree: every statement and expression form, the tokens each node knows, its exact text, and
// the walk over all of it.
#include "lua_syntax/tree.h"

#include <gtest/gtest.h>

#include "lua_syntax/walk.h"

using namespace nv::lua_syntax;

namespace {

template <typename T>
const T& stat_at(const Chunk& c, std::size_t i) {
    const auto& st = c.tree.stats[c.tree.statements(c.tree.root)[i]];
    const T* p = std::get_if<T>(&st.node);
    if (!p)
        throw std::runtime_error("statement " + std::to_string(i) + " has another kind: " + std::string(c.text_of(st)));
    return *p;
}

std::string_view tok(const Chunk& c, TokenIndex i) { return i == no_token ? "<none>" : c.tokens.token_text(i); }

}  // namespace

TEST(LuaTree, StatementsKeepTheirKeywordsAndText) {
    const char* text =
        "local a <const>, b <close> = 1, f()\n"
        "a.b[c], d = 1, 2\n"
        "obj:send('x')\n"
        "do ; end\n"
        "while x do break end\n"
        "repeat local y until y\n"
        "if a then elseif b then else end\n"
        "for i = 1, 10, 2 do end\n"
        "for k, v in pairs(t) do end\n"
        "function m.n.o:p(a, ...) end\n"
        "local function helper() end\n"
        "::top:: goto top\n"
        "return 1, 2;";
    Chunk c = parse(text);
    ASSERT_TRUE(c.ok()) << c.errors[0].text();
    ASSERT_EQ(c.tree.statements(c.tree.root).size(), 14u);

    auto& local = stat_at<LocalStat>(c, 0);
    EXPECT_EQ(local.names.count, 2u);
    EXPECT_EQ(tok(c, c.tree.list(local.attributes)[0]), "const");
    EXPECT_EQ(tok(c, c.tree.list(local.attributes)[1]), "close");
    EXPECT_EQ(c.text_of(c.tree.exprs[c.tree.list(local.values)[1]]), "f()");

    auto& assign = stat_at<AssignStat>(c, 1);
    auto& target = std::get<SuffixedExpr>(c.tree.exprs[c.tree.list(assign.targets)[0]].node);
    EXPECT_EQ(c.tree.suffixes_of(target)[0].kind, SuffixKind::Field);
    EXPECT_EQ(c.tree.suffixes_of(target)[1].kind, SuffixKind::Index);

    auto& call = std::get<SuffixedExpr>(c.tree.exprs[stat_at<CallStat>(c, 2).call].node);
    auto& method = c.tree.suffixes_of(call)[0];
    EXPECT_EQ(method.kind, SuffixKind::MethodCall);
    EXPECT_EQ(tok(c, method.name), "send");
    EXPECT_EQ(c.text_of(method.first, method.last), ":send('x')");

    EXPECT_EQ(tok(c, stat_at<DoStat>(c, 3).end_kw), "end");
    EXPECT_EQ(tok(c, stat_at<WhileStat>(c, 4).do_kw), "do");
    EXPECT_EQ(tok(c, stat_at<RepeatStat>(c, 5).until_kw), "until");

    auto& ifs = stat_at<IfStat>(c, 6);
    auto clauses = c.tree.clauses_of(ifs);
    ASSERT_EQ(clauses.size(), 3u);
    EXPECT_EQ(tok(c, clauses[0].then_kw), "then");
    EXPECT_EQ(tok(c, clauses[1].keyword), "elseif");
    EXPECT_EQ(tok(c, clauses[2].keyword), "else");
    EXPECT_EQ(clauses[2].condition, no_node);
    EXPECT_EQ(tok(c, ifs.end_kw), "end");

    auto& num = stat_at<NumericForStat>(c, 7);
    EXPECT_EQ(c.text_of(c.tree.exprs[num.step]), "2");
    auto& gen = stat_at<GenericForStat>(c, 8);
    EXPECT_EQ(gen.names.count, 2u);
    EXPECT_EQ(tok(c, gen.do_kw), "do");

    auto& fn = stat_at<FunctionStat>(c, 9);
    EXPECT_EQ(fn.names.count, 3u);
    EXPECT_EQ(tok(c, fn.method), "p");
    auto& body = c.tree.functions[fn.body];
    EXPECT_EQ(tok(c, body.close), ")");
    EXPECT_EQ(tok(c, body.vararg), "...");
    EXPECT_EQ(body.params.count, 1u);
    EXPECT_EQ(tok(c, stat_at<LocalFunctionStat>(c, 10).name), "helper");

    EXPECT_EQ(tok(c, stat_at<LabelStat>(c, 11).name), "top");
    EXPECT_EQ(tok(c, stat_at<GotoStat>(c, 12).name), "top");
    auto& ret = stat_at<ReturnStat>(c, 13);
    EXPECT_EQ(ret.values.count, 2u);
    EXPECT_EQ(tok(c, ret.semicolon), ";");
    EXPECT_EQ(c.text_of(c.tree.stats[c.tree.statements(c.tree.root)[9]]), "function m.n.o:p(a, ...) end");
}

TEST(LuaTree, ExpressionsKeepOperatorsParenthesesAndSpacing) {
    Chunk c = parse(
        "x = (a  +  b) * -c .. #t ^ 2 or not d\n"
        "y = f \"s\" {1; k = 2, [3] = 4,} (1)(2)");
    ASSERT_TRUE(c.ok());
    auto& x = stat_at<AssignStat>(c, 0);
    const Expr& root = c.tree.exprs[c.tree.list(x.values)[0]];
    auto& orx = std::get<BinaryExpr>(root.node);
    EXPECT_EQ(tok(c, orx.op), "or");
    auto& concat = std::get<BinaryExpr>(c.tree.exprs[orx.lhs].node);
    EXPECT_EQ(tok(c, concat.op), "..");
    auto& mul = std::get<BinaryExpr>(c.tree.exprs[concat.lhs].node);
    auto& paren = std::get<ParenExpr>(c.tree.exprs[mul.lhs].node);
    EXPECT_EQ(c.text_of(c.tree.exprs[mul.lhs]), "(a  +  b)");
    EXPECT_EQ(c.text_of(c.tree.exprs[paren.inner]), "a  +  b");
    EXPECT_TRUE(std::holds_alternative<UnaryExpr>(c.tree.exprs[mul.rhs].node));
    // "^" binds tighter than unary "#".
    auto& len = std::get<UnaryExpr>(c.tree.exprs[concat.rhs].node);
    EXPECT_EQ(tok(c, len.op), "#");
    EXPECT_TRUE(std::holds_alternative<BinaryExpr>(c.tree.exprs[len.operand].node));

    auto& y = stat_at<AssignStat>(c, 1);
    auto& chain = std::get<SuffixedExpr>(c.tree.exprs[c.tree.list(y.values)[0]].node);
    auto suffixes = c.tree.suffixes_of(chain);
    ASSERT_EQ(suffixes.size(), 4u);
    EXPECT_EQ(suffixes[0].args.kind, ArgsKind::String);
    EXPECT_EQ(suffixes[1].args.kind, ArgsKind::Table);
    EXPECT_EQ(suffixes[2].args.kind, ArgsKind::Parens);
    auto& table = std::get<TableExpr>(c.tree.exprs[c.tree.list(suffixes[1].args.values)[0]].node);
    auto fields = c.tree.fields_of(table);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].kind, FieldKind::Positional);
    EXPECT_EQ(tok(c, fields[0].separator), ";");
    EXPECT_EQ(fields[1].kind, FieldKind::Named);
    EXPECT_EQ(tok(c, fields[1].name), "k");
    EXPECT_EQ(fields[2].kind, FieldKind::Keyed);
    EXPECT_EQ(tok(c, fields[2].separator), ",");
}

TEST(LuaTree, WalkVisitsEveryStatementAndExpressionInOrder) {
    Chunk c = parse(
        "local function f(n)\n  ::again:: if n > 0 then goto again end\n  return function() return n end\nend\n"
        "t = {f(1), k = g[2]}");
    ASSERT_TRUE(c.ok());
    std::vector<std::string> seen;
    walk(
        c.tree, [&](StatId s) { seen.push_back("S:" + std::string(c.text_of(c.tree.stats[s])).substr(0, 12)); },
        [&](ExprId e) { seen.push_back("E:" + std::string(c.text_of(c.tree.exprs[e]))); });
    const std::vector<std::string> expected{"S:local functi",
                                            "S:::again::",
                                            "S:if n > 0 the",
                                            "E:n > 0",
                                            "E:n",
                                            "E:0",
                                            "S:goto again",
                                            "S:return funct",
                                            "E:function() return n end",
                                            "S:return n",
                                            "E:n",
                                            "S:t = {f(1), k",
                                            "E:t",
                                            "E:{f(1), k = g[2]}",
                                            "E:f(1)",
                                            "E:f",
                                            "E:1",
                                            "E:g[2]",
                                            "E:g",
                                            "E:2"};
    EXPECT_EQ(seen, expected);
    // Every node of the tree is reached.
    std::size_t stats = 0, exprs = 0;
    walk(
        c.tree, [&](StatId) { ++stats; }, [&](ExprId) { ++exprs; });
    EXPECT_EQ(stats, c.tree.stats.size());
    EXPECT_EQ(exprs, c.tree.exprs.size());
}
