// Value types and the script function table.
#include "visual/types.h"

#include <gtest/gtest.h>

using namespace nv::visual;

namespace {
GraphNode function_node(std::string kind, std::vector<std::string> params, NodeClass cls = NodeClass::Function) {
    GraphNode n;
    n.kind = std::move(kind);
    n.category = static_cast<std::uint8_t>(cls);
    for (auto& p : params) {
        GraphArg a;
        a.name = p;
        a.has_output = true;
        n.args.push_back(a);
    }
    return n;
}
}  // namespace

TEST(VisualTypes, UiIndexAndColoursTreatNoneAsAny) {
    EXPECT_EQ(ui_type_index(ValueType::Table), 4);
    EXPECT_EQ(ui_type_index(ValueType::Any), 3);
    EXPECT_EQ(ui_type_index(ValueType::None), 3);
    EXPECT_EQ(wire_colour(ValueType::None), wire_colour(ValueType::Any));
    EXPECT_EQ(wire_colour(ValueType::Number), (Rgba{0x3E, 0xC7, 0xA8, 255}));
    EXPECT_EQ(shown_type(ValueType::None), ValueType::Any);
    EXPECT_EQ(display_name(ValueType::Bool), "Bool");
    EXPECT_EQ(type_phrase(ValueType::String), "text");
}

TEST(VisualTypes, ScriptFunctionTable) {
    std::vector<GraphNode> nodes{function_node("f", {"x"}), function_node("local f", {"a", "..."}),
                                 function_node("onBeat", {"deck"}, NodeClass::EventHandler),
                                 function_node("M.helper", {})};
    ScriptFunctionTable t = collect_script_functions(nodes);
    ASSERT_EQ(t.size(), 2u);
    const CallSignature& f = t.at("f");
    EXPECT_EQ(f.title, "f()");
    ASSERT_EQ(f.params.size(), 1u);
    EXPECT_EQ(f.params[0], (SignatureParam{"a", "nil", ValueType::Any}));
    ASSERT_TRUE(f.vararg);
    EXPECT_EQ(f.vararg->name, "arg");
    EXPECT_EQ(f.source, SignatureSource::ScriptFunction);
    EXPECT_EQ(t.at("M.helper").title, "M.helper()");
    EXPECT_FALSE(t.count("onBeat"));
    EXPECT_TRUE(collect_script_functions({}).empty());
}
