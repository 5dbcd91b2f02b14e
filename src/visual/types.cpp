#include "visual/types.h"

namespace nv::visual {

std::string_view display_name(ValueType t) {
    switch (t) {
        case ValueType::Number:
            return "Number";
        case ValueType::String:
            return "String";
        case ValueType::Bool:
            return "Bool";
        case ValueType::Table:
            return "Table";
        default:
            return "Any";
    }
}

std::string_view type_phrase(ValueType t) {
    switch (t) {
        case ValueType::Number:
            return "a number";
        case ValueType::String:
            return "text";
        case ValueType::Bool:
            return "a boolean";
        case ValueType::Table:
            return "a table";
        default:
            return "any value";
    }
}

std::int32_t ui_type_index(ValueType t) {
    switch (t) {
        case ValueType::Number:
            return 0;
        case ValueType::String:
            return 1;
        case ValueType::Bool:
            return 2;
        case ValueType::Table:
            return 4;
        default:
            return 3;
    }
}

Rgba wire_colour(ValueType t) {
    switch (t) {
        case ValueType::Number:
            return {0x3E, 0xC7, 0xA8, 255};
        case ValueType::String:
            return {0xE0, 0x64, 0xC8, 255};
        case ValueType::Bool:
            return {0x8F, 0x7D, 0xFF, 255};
        case ValueType::Table:
            return {0x5B, 0x9B, 0xFF, 255};
        default:
            return {0xF5, 0xA6, 0x23, 255};
    }
}

void add_script_function(ScriptFunctionTable& table, std::string_view name, std::span<const std::string_view> params) {
    if (name.size() >= 6 && name.substr(0, 6) == "local ") name.remove_prefix(6);
    std::string key(trim(name));
    CallSignature sig;
    sig.title = key + "()";
    sig.source = SignatureSource::ScriptFunction;
    for (std::string_view p : params) {
        if (p == "...")
            sig.vararg = SignatureParam{"arg", "nil", ValueType::Any};
        else
            sig.params.push_back({std::string(p), "nil", ValueType::Any});
    }
    table.insert_or_assign(std::move(key), std::move(sig));
}

ScriptFunctionTable collect_script_functions(std::span<const GraphNode> nodes) {
    ScriptFunctionTable table;
    std::vector<std::string_view> names;
    for (const GraphNode& n : nodes) {
        if (n.node_class() != NodeClass::Function) continue;
        names.clear();
        for (const GraphArg& a : n.args) names.push_back(a.name);
        add_script_function(table, n.kind, names);
    }
    return table;
}

}  // namespace nv::visual
