#include "lua_syntax/walk.h"

#include <vector>

namespace nv::lua_syntax {

namespace {

struct Item {
    enum class Kind : std::uint8_t { Block, Stat, Expr } kind;
    std::uint32_t id;
};

// Collects a node's children in source order; the walk pushes them in reverse.
class Children {
public:
    explicit Children(const SyntaxTree& t) : t_(t) {}
    std::vector<Item> items;

    void block(BlockId b) {
        if (b != no_node) items.push_back({Item::Kind::Block, b});
    }
    void expr(ExprId e) {
        if (e != no_node) items.push_back({Item::Kind::Expr, e});
    }
    void exprs(ListRange r) {
        for (auto e : t_.list(r)) expr(e);
    }
    void args(const CallArgs& a) { exprs(a.values); }

    void of_expr(const Expr& e) {
        if (auto* f = std::get_if<FunctionExpr>(&e.node)) {
            block(t_.functions[f->body].body);
        } else if (auto* tb = std::get_if<TableExpr>(&e.node)) {
            for (auto& field : t_.fields_of(*tb)) {
                expr(field.key);
                expr(field.value);
            }
        } else if (auto* b = std::get_if<BinaryExpr>(&e.node)) {
            expr(b->lhs);
            expr(b->rhs);
        } else if (auto* u = std::get_if<UnaryExpr>(&e.node)) {
            expr(u->operand);
        } else if (auto* p = std::get_if<ParenExpr>(&e.node)) {
            expr(p->inner);
        } else if (auto* s = std::get_if<SuffixedExpr>(&e.node)) {
            expr(s->prefix);
            for (auto& suffix : t_.suffixes_of(*s)) {
                expr(suffix.key);
                if (suffix.kind == SuffixKind::Call || suffix.kind == SuffixKind::MethodCall) args(suffix.args);
            }
        }
    }

    void of_stat(const Stat& s) {
        std::visit(
            [&](const auto& n) {
                using T = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<T, LocalStat> || std::is_same_v<T, ReturnStat>) {
                    exprs(n.values);
                } else if constexpr (std::is_same_v<T, AssignStat>) {
                    exprs(n.targets);
                    exprs(n.values);
                } else if constexpr (std::is_same_v<T, CallStat>) {
                    expr(n.call);
                } else if constexpr (std::is_same_v<T, DoStat>) {
                    block(n.body);
                } else if constexpr (std::is_same_v<T, WhileStat>) {
                    expr(n.condition);
                    block(n.body);
                } else if constexpr (std::is_same_v<T, RepeatStat>) {
                    block(n.body);
                    expr(n.condition);
                } else if constexpr (std::is_same_v<T, IfStat>) {
                    for (auto& c : t_.clauses_of(n)) {
                        expr(c.condition);
                        block(c.body);
                    }
                } else if constexpr (std::is_same_v<T, NumericForStat>) {
                    expr(n.start);
                    expr(n.limit);
                    expr(n.step);
                    block(n.body);
                } else if constexpr (std::is_same_v<T, GenericForStat>) {
                    exprs(n.values);
                    block(n.body);
                } else if constexpr (std::is_same_v<T, FunctionStat> || std::is_same_v<T, LocalFunctionStat>) {
                    block(t_.functions[n.body].body);
                }
            },
            s.node);
    }

private:
    const SyntaxTree& t_;
};

}  // namespace

void walk(const SyntaxTree& tree, BlockId root, const std::function<void(StatId)>& on_statement,
          const std::function<void(ExprId)>& on_expression) {
    if (root == no_node) return;
    std::vector<Item> stack{{Item::Kind::Block, root}};
    Children children(tree);
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        children.items.clear();
        switch (item.kind) {
            case Item::Kind::Block:
                for (auto s : tree.statements(item.id)) children.items.push_back({Item::Kind::Stat, s});
                break;
            case Item::Kind::Stat:
                if (on_statement) on_statement(item.id);
                children.of_stat(tree.stats[item.id]);
                break;
            case Item::Kind::Expr:
                if (on_expression) on_expression(item.id);
                children.of_expr(tree.exprs[item.id]);
                break;
        }
        stack.insert(stack.end(), children.items.rbegin(), children.items.rend());
    }
}

}  // namespace nv::lua_syntax
