#pragma once
// The value type each pin carries, inferred from typed values, node kinds, the catalogue and the
// wires, and the worded hint when a value does not fit what an argument expects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lua_syntax/tree.h"
#include "visual/catalogue.h"
#include "visual/graph.h"
#include "visual/types.h"

namespace nv::visual {

ValueType expression_value_type(const lua_syntax::Chunk& chunk, lua_syntax::ExprId e, const NodeCatalogue& catalogue);
ValueType value_text_type(std::string_view text, const NodeCatalogue& catalogue);
ValueType value_text_type(std::string_view text);

const CatalogueEntry* find_catalogue_function(const NodeCatalogue& catalogue, std::string_view name);
std::vector<std::pair<std::uint32_t, std::size_t>> collect_matching_names(const ScriptGraph& graph,
                                                                          std::string_view name);
std::string trimmed_copy(std::string_view text);

// Union of two types: None is ignored, equal types stay, different ones give Any.
ValueType type_union(ValueType a, ValueType b);

// One typing run over one graph; every pin is typed at most once.
class PinTypeContext {
public:
    explicit PinTypeContext(const ScriptGraph& graph);
    PinTypeContext(const ScriptGraph& graph, const NodeCatalogue& catalogue);

    ValueType pin_type(PinId pin);
    ValueType input_value_type(const GraphNode& node, std::size_t i);
    ValueType expected_input_type(const GraphNode& node, std::size_t i) const;
    // The type held against the expectation: the source pin's type when wired, else the typed text's.
    ValueType actual_input_type(const GraphNode& node, std::size_t i);
    std::optional<PinId> value_source(PinId input) const;

private:
    ValueType compute(PinId pin);
    ValueType signature_param_type(std::string_view name, std::size_t i) const;

    const ScriptGraph& graph_;
    const NodeCatalogue& catalogue_;
    ScriptFunctionTable script_functions_;
    std::unordered_map<std::uint32_t, const GraphNode*> nodes_;
    std::unordered_map<PinId, PinId> value_wires_;
    std::unordered_map<PinId, ValueType> cache_;
    std::unordered_set<PinId> in_progress_;
};

// The hint for a mismatch, or nothing when the value fits.
std::optional<std::string> hint_due(ValueType expected, ValueType actual, bool wired, const GraphNode& node,
                                    const GraphArg& arg);

// "value" for a value output, the argument's name up to its first comma for an argument output.
std::optional<std::string> pin_label(const ScriptGraph& graph, PinId pin);

}  // namespace nv::visual
