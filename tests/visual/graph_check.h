#pragma once
// Test helpers: a graph written as short text lines, and a checker of the graph's invariants.
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "visual/catalogue.h"
#include "visual/graph.h"

namespace nv::visual::test {

// "<id> <kind> | <label> | name=value; name="quoted"; ..." per node.
inline std::vector<std::string> node_lines(const ScriptGraph& g) {
    std::vector<std::string> out;
    for (const GraphNode& n : g.nodes) {
        std::string s = std::to_string(n.id) + " " + n.kind + " | " + n.label + " |";
        for (std::size_t i = 0; i < n.args.size(); ++i) {
            const GraphArg& a = n.args[i];
            s += (i ? "; " : " ") + a.name + "=" + a.quote + a.value + a.quote;
        }
        out.push_back(s);
    }
    return out;
}

// "65>128" a flow wire, "162=194" a value wire, "162~194" a value wire inside a larger expression.
inline std::vector<std::string> wire_lines(const ScriptGraph& g) {
    std::vector<std::string> out;
    for (const GraphWire& w : g.wires)
        out.push_back(std::to_string(w.from) + (w.is_flow ? ">" : w.in_expression ? "~" : "=") + std::to_string(w.to));
    return out;
}

// Every rule a graph read from Lua keeps; empty when all hold.
inline std::vector<std::string> invariant_problems(const ScriptGraph& g) {
    std::vector<std::string> p;
    auto fail = [&](std::string s) {
        if (p.size() < 20) p.push_back(std::move(s));
    };
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const GraphNode& n = g.nodes[i];
        if (n.id != i + 1) fail("node " + std::to_string(i) + " has id " + std::to_string(n.id));
        if (n.args.size() > MAX_NODE_ARGS) fail("node " + std::to_string(n.id) + " has too many rows");
        if (n.category > 7) fail("node " + std::to_string(n.id) + " has class " + std::to_string(n.category));
    }
    std::map<PinId, int> flow_in, flow_out;
    std::map<PinId, std::set<PinId>> variable_sources;
    std::map<PinId, int> node_sources;
    for (const GraphWire& w : g.wires) {
        std::string name = std::to_string(w.from) + "->" + std::to_string(w.to);
        std::uint32_t fn = pin_node(w.from), tn = pin_node(w.to);
        if (fn == 0 || tn == 0 || fn > g.nodes.size() || tn > g.nodes.size()) {
            fail("wire " + name + " names a missing node");
            continue;
        }
        const GraphNode& from = g.nodes[fn - 1];
        const GraphNode& to = g.nodes[tn - 1];
        auto fk = pin_kind(from, pin_slot(w.from));
        auto tk = pin_kind(to, pin_slot(w.to));
        if (!fk || !is_output_slot(pin_slot(w.from))) fail("wire " + name + " starts at no output pin");
        if (!tk || is_output_slot(pin_slot(w.to))) fail("wire " + name + " ends at no input pin");
        if (fn >= tn) fail("wire " + name + " runs backwards in creation order");
        if (w.is_flow) {
            if (fk != PinKind::Flow || tk != PinKind::Flow || pin_slot(w.to) != PIN_FLOW_IN)
                fail("flow wire " + name + " joins no flow pins");
            if (w.in_expression) fail("flow wire " + name + " is marked in_expression");
            if (++flow_in[w.to] > 1) fail("flow input " + std::to_string(w.to) + " has two wires");
            if (++flow_out[w.from] > 1) fail("flow output " + std::to_string(w.from) + " has two wires");
        } else {
            if (fk != PinKind::Value || tk != PinKind::Value) fail("value wire " + name + " joins no value pins");
            if (pin_slot(w.from) == PIN_VALUE_OUT) {
                ++node_sources[w.to];
                if (w.in_expression) fail("node wire " + name + " is marked in_expression");
            } else if (!variable_sources[w.to].insert(w.from).second) {
                fail("variable wire " + name + " drawn twice");
            }
        }
    }
    for (auto& [to, count] : node_sources) {
        if (count > 1) fail("input " + std::to_string(to) + " fed by two expression nodes");
        if (variable_sources.count(to)) fail("input " + std::to_string(to) + " fed by a node and variables");
        const GraphArg& a = g.nodes[pin_node(to) - 1].args[pin_slot(to) - PIN_FIRST_INPUT];
        if (!a.value.empty()) fail("input " + std::to_string(to) + " fed by a node keeps a text");
    }
    return p;
}

inline std::string fixture_path(const std::string& rel) {
    const char* src = std::getenv("NV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/fixtures/visual/" + rel;
}

inline std::string read_fixture(const std::string& rel) {
    std::ifstream in(fixture_path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The five module texts, written from the function lists of the integration libraries.
inline std::vector<ModuleText> fixture_modules() {
    std::vector<ModuleText> out;
    for (std::string_view key : module_keys())
        out.push_back({std::string(key), read_fixture("modules/" + std::string(key) + ".lua")});
    return out;
}

}  // namespace nv::visual::test
