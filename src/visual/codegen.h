#pragma once
// Lua text from a node graph: the entry chain as top-level code, function definitions among it by
// id, branches and bodies one level deeper, the comments put back, and the nodes nothing reaches
// kept in a trailing long comment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "visual/graph.h"

namespace nv::visual {

struct GeneratedLua {
    std::string code;
    std::vector<std::uint32_t> node_order;
    std::uint32_t unconnected_count = 0;
    // Expression nodes written "nil --[[expression too large]]" once the text budget was spent.
    std::uint32_t expressions_too_large = 0;
    // Places where a value cycle (or nesting deeper than the limit) was cut.
    std::uint32_t value_cycles_cut = 0;
};

inline constexpr std::uint32_t MAX_EXPRESSION_DEPTH = 64;
// Reused value outputs repeat their text at every input, so chains can grow exponentially.
inline constexpr std::size_t EXPRESSION_TEXT_BUDGET = 16u << 20;

struct Precedence {
    int level = 0;
    bool right = false;
};
Precedence binop_precedence(std::string_view op);

std::string indent_continuation_lines(std::string_view text, std::size_t level);

class LuaGenerator {
public:
    explicit LuaGenerator(const ScriptGraph& graph);

    std::string out;
    std::vector<std::uint32_t> node_order;
    std::unordered_set<std::uint32_t> written;
    std::unordered_map<std::uint32_t, const GraphNode*> nodes_by_id;
    std::unordered_map<PinId, std::uint32_t> flow_targets;
    std::unordered_map<PinId, std::uint32_t> value_sources;
    std::unordered_map<PinId, std::string> output_names;
    std::uint32_t depth = 0;
    std::size_t indent = 0;
    std::size_t expression_bytes = 0;
    std::uint32_t too_large = 0;
    std::uint32_t cycles_cut = 0;

    void mark_written(std::uint32_t id);
    std::string emit_expression(const GraphNode& n);
    std::optional<std::string> input_text(const GraphNode& n, std::size_t i);
    const GraphNode* input_source_node(const GraphNode& n, std::size_t i) const;
    std::string operand_text(const GraphNode& n, std::size_t i, int parent, bool paren_equal);
    std::string index_text(const GraphNode& n);
    // The argument of a call read as f{...} (or f[[...]] over several lines), when argument `first` is
    // the call's only one, not wired, and still such a text: written back without parentheses, which
    // would make it read as a node of its own next time. Continuation lines indented.
    std::optional<std::string> bare_call_argument(const GraphNode& n, std::size_t first);

private:
    const ScriptGraph& graph_;
};

GeneratedLua generate_lua_from_graph(const ScriptGraph& graph);

// The comments of a Lua text, each with its white space runs folded to one blank.
std::vector<std::string> comment_texts(std::string_view text);

}  // namespace nv::visual
