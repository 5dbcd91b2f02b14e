#include "visual/node_size.h"

#include <algorithm>

#include "visual/catalogue.h"
#include "visual/comment_summary.h"
#include "visual/unicode.h"

namespace nv::visual {

namespace {

enum class Shape { Operator, Code, Box };

Shape shape_of(const GraphNode& node) {
    if (node.node_class() == NodeClass::RawLua) return Shape::Code;
    if (node.node_class() == NodeClass::Expression) {
        if (is_operator_node(node)) return Shape::Operator;
        if (node.kind == "raw::") return Shape::Code;
    }
    return Shape::Box;
}

float chars(std::string_view text) { return static_cast<float>(char_count(text)); }

NodeSize operator_size(const GraphNode& node) {
    float largest = 0;
    for (const GraphArg& a : node.args) largest = std::max(largest, chars(a.value));
    const float operand = node.args.empty() ? 10.0f : 10.0f + 6.6f * largest;
    const float symbol = 9.0f * chars(operator_symbol(node.kind)) + 16.0f;
    const float width = std::min(130.0f, std::max(28.0f, operand)) + 16.0f + std::max(28.0f, symbol) + 16.0f;
    const float height = std::max(30.0f, 22.0f * static_cast<float>(node.args.size()) + 8.0f);
    return {width, height};
}

NodeSize code_size(const GraphNode& node, bool has_summary) {
    std::string_view text = node.args.empty() ? std::string_view{} : std::string_view(node.args[0].value);
    std::size_t lines = 0;
    float longest = 0;
    std::size_t pos = 0;
    while (true) {
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        ++lines;
        longest = std::max(longest, chars(line));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    const float width =
        std::min(640.0f, std::max(170.0f, std::max(64.0f + 7.5f * chars(node.label), 72.0f + 6.8f * longest)));
    float height = 14.0f * static_cast<float>(lines) + 48.0f;
    if (has_summary) height += 16.0f;
    return {width, height};
}

NodeSize box_size(const GraphNode& node, bool has_summary) {
    float widest = 0;
    for (const GraphArg& a : node.args) {
        const float w = 52.0f + (a.value_editable ? 80.0f : 20.0f) + 6.5f * chars(a.name) + 6.8f * chars(a.value);
        widest = std::max(widest, w);
    }
    const float width = std::min(460.0f, std::max(170.0f, std::max(64.0f + 7.5f * chars(node.label), widest)));
    float height = 20.0f * static_cast<float>(node.args.size()) + 36.0f;
    if (has_summary) height += 16.0f;
    return {width, height};
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t n = 0, pos = 0;
    while (pos < text.size()) {
        next_code_point(text, pos);
        ++n;
    }
    return n;
}

bool is_operator_node(const GraphNode& node) {
    return node.node_class() == NodeClass::Expression &&
           (node.kind.starts_with("binop:") || node.kind.starts_with("unop:"));
}

NodeSize node_size(const GraphNode& node) {
    switch (shape_of(node)) {
        case Shape::Operator:
            return operator_size(node);
        case Shape::Code:
            return code_size(node, !comment_summary(node).empty());
        case Shape::Box:
            break;
    }
    return box_size(node, !comment_summary(node).empty());
}

}  // namespace nv::visual
