#pragma once
// The graph under construction while a script is read: node ids, expression nodes, and the value
// wires from variables into input rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lua_syntax/tree.h"
#include "visual/catalogue.h"
#include "visual/graph.h"
#include "visual/types.h"

namespace nv::visual {

// Expression nodes nest at most this deep; deeper parts stay text, so generated code never hits
// the generator's own depth cut.
inline constexpr int MAX_EXPRESSION_DEPTH = 60;

// What an input gets from an expression: its text, or the id of the expression node it became.
struct ExprValue {
    std::string text;
    std::uint32_t node = 0;  // 0: a text value
    bool is_node() const { return node != 0; }
    static ExprValue of_text(std::string_view t) { return {std::string(t), 0}; }
    static ExprValue of_node(std::uint32_t id) { return {{}, id}; }
};

// Variable name to the output pin that last assigned it.
using VariableScope = std::unordered_map<std::string, PinId>;

struct CallTarget {
    std::string name;
    const lua_syntax::CallArgs* args = nullptr;
};

struct IndexParts {
    std::string table;
    ExprValue key;
};

class GraphBuilder {
public:
    explicit GraphBuilder(const NodeCatalogue& catalogue) : catalogue_(catalogue) {}

    std::vector<GraphNode> nodes;
    std::vector<GraphWire> wires;
    ScriptFunctionTable script_functions;
    std::uint32_t statement_column = 0;
    std::uint32_t last_node_id = 0;

    // The parsed text the tree indices below refer to.
    void set_chunk(const lua_syntax::Chunk& chunk) { chunk_ = &chunk; }
    const lua_syntax::Chunk& chunk() const { return *chunk_; }
    const lua_syntax::SyntaxTree& tree() const { return chunk_->tree; }

    std::uint32_t add_node(NodeClass cls, std::string kind, std::string label, std::vector<GraphArg> rows, bool flow_in,
                           bool flow_out);
    GraphNode& node(std::uint32_t id) { return nodes[id - 1]; }
    void add_wire(PinId from, PinId to, bool is_flow, bool in_expression = false);

    CallSignature signature_for(std::string_view name) const {
        return catalogue_entry_for(catalogue_, script_functions, name);
    }

    ExprValue convert_value(lua_syntax::ExprId e, VariableScope& scope);
    std::optional<std::uint32_t> expression_node(lua_syntax::ExprId e, VariableScope& scope, bool parenthesized);
    void connect_input(std::uint32_t node_id, std::size_t arg_index, const ExprValue& value,
                       const VariableScope& scope);

    // A "raw::" node holding the expression's text.
    std::uint32_t raw_value_node(std::string_view text);

    std::string expression_text(lua_syntax::ExprId e) const;
    CallTarget call_target_name(const lua_syntax::SuffixedExpr& call) const;
    std::vector<ExprValue> call_argument_values(const lua_syntax::CallArgs& args, VariableScope& scope);
    std::optional<IndexParts> index_target_parts(lua_syntax::ExprId var, VariableScope& scope);
    std::size_t call_argument_count(const lua_syntax::CallArgs& args) const;

private:
    const NodeCatalogue& catalogue_;
    const lua_syntax::Chunk* chunk_ = nullptr;
    int depth_ = 0;
};

GraphArg argument_name_at(const CallSignature& signature, std::size_t index, std::string_view value);
std::vector<GraphArg> default_call_arguments(const ScriptFunctionTable& script_functions, const CatalogueEntry& entry);

}  // namespace nv::visual
