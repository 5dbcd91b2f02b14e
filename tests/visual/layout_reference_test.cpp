// The automatic layout against graphviz's dot as an outside reference: for the graphs of the Lua
// corpus, component by component, the total edge length (centre to centre) and the crossings of
// our placement and of `dot -Tplain` with the same node sizes and spacings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <sstream>

#include "lua_syntax/corpus.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"
#include "visual/auto_layout.h"
#include "visual/lua_to_graph.h"
#include "visual/node_size.h"
#include "visual/run_command.h"

using namespace nv::visual;
using nv::visual::test::run_command;

namespace {

struct Box {
    double cx = 0, cy = 0;
};

struct Component {
    std::vector<std::uint32_t> ids;
    std::vector<std::pair<std::size_t, std::size_t>> edges;  // indices into ids
    std::vector<NodeSize> sizes;
    std::vector<Box> in_script;  // as placed in the whole script (columns shared by all components)
    std::vector<Box> alone;      // the component laid out by itself
};

double edge_length(const std::vector<Box>& at, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
    double total = 0;
    for (auto [a, b] : edges) total += std::hypot(at[a].cx - at[b].cx, at[a].cy - at[b].cy);
    return total;
}

int orientation(Box p, Box q, Box r) {
    const double v = (q.cx - p.cx) * (r.cy - p.cy) - (q.cy - p.cy) * (r.cx - p.cx);
    return v > 1e-9 ? 1 : v < -1e-9 ? -1 : 0;
}

std::size_t crossings(const std::vector<Box>& at, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            auto [a, b] = edges[i];
            auto [c, d] = edges[j];
            if (a == c || a == d || b == c || b == d) continue;
            const int o1 = orientation(at[a], at[b], at[c]), o2 = orientation(at[a], at[b], at[d]);
            const int o3 = orientation(at[c], at[d], at[a]), o4 = orientation(at[c], at[d], at[b]);
            if (o1 * o2 < 0 && o3 * o4 < 0) ++n;
        }
    return n;
}

// The components of one graph with 2 to `limit` nodes, with our centres.
std::vector<Component> components_of(const ScriptGraph& graph, std::size_t limit) {
    const PositionMap at = automatic_positions(graph);
    std::map<std::uint32_t, NodeSize> size;
    for (const GraphNode& n : graph.nodes)
        if (at.contains(n.id)) size[n.id] = node_size(n);
    std::map<std::uint32_t, std::uint32_t> parent;
    for (auto& [id, s] : size) parent[id] = id;
    std::function<std::uint32_t(std::uint32_t)> root = [&](std::uint32_t v) {
        return parent[v] == v ? v : parent[v] = root(parent[v]);
    };
    const auto edges = layout_edges(graph.wires);
    for (auto [a, b] : edges)
        if (size.contains(a) && size.contains(b)) parent[root(a)] = root(b);
    std::map<std::uint32_t, Component> by_root;
    std::map<std::uint32_t, std::size_t> local;
    for (auto& [id, s] : size) {
        Component& c = by_root[root(id)];
        local[id] = c.ids.size();
        c.ids.push_back(id);
        c.sizes.push_back(s);
        const NodePosition p = at.at(id);
        c.in_script.push_back({p.x + s.width / 2.0, p.y + s.height / 2.0});
    }
    for (auto [a, b] : edges)
        if (size.contains(a) && size.contains(b)) by_root[root(a)].edges.push_back({local[a], local[b]});
    std::vector<Component> out;
    for (auto& [r, c] : by_root)
        if (c.ids.size() >= 2 && c.ids.size() <= limit) out.push_back(std::move(c));
    // The component laid out on its own: its columns are not widened by other components.
    for (Component& c : out) {
        ScriptGraph sub;
        for (std::uint32_t id : c.ids) sub.nodes.push_back(*graph.find_node(id));
        for (const GraphWire& w : graph.wires)
            if (std::ranges::binary_search(c.ids, pin_node(w.from)) &&
                std::ranges::binary_search(c.ids, pin_node(w.to)))
                sub.wires.push_back(w);
        const PositionMap own = automatic_positions(sub);
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            const NodePosition p = own.at(c.ids[i]);
            c.alone.push_back({p.x + c.sizes[i].width / 2.0, p.y + c.sizes[i].height / 2.0});
        }
    }
    return out;
}

std::string dot_graph(const Component& c, std::size_t k) {
    std::ostringstream s;
    s << "digraph g" << k << " {\nrankdir=LR; nodesep=" << 50.0 / 72 << "; ranksep=" << 60.0 / 72
      << ";\nnode [shape=box, fixedsize=true, label=\"\"];\n";
    for (std::size_t i = 0; i < c.ids.size(); ++i)
        s << "n" << i << " [width=" << c.sizes[i].width / 72.0 << ", height=" << c.sizes[i].height / 72.0 << "];\n";
    for (auto [a, b] : c.edges) s << "n" << a << " -> n" << b << ";\n";
    s << "}\n";
    return s.str();
}

// Node centres per graph, in points, from `dot -Tplain` output of many graphs in a row.
std::vector<std::vector<Box>> read_plain(const std::string& text, const std::vector<Component>& comps) {
    std::vector<std::vector<Box>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string word;
        l >> word;
        if (word == "graph") {
            out.emplace_back(comps.at(out.size()).ids.size());
        } else if (word == "node" && !out.empty()) {
            std::string name;
            double x = 0, y = 0;
            l >> name >> x >> y;
            out.back().at(std::stoul(name.substr(1))) = {x * 72.0, y * 72.0};
        }
    }
    return out;
}

}  // namespace

TEST(VisualLayoutReference, EdgeLengthAndCrossingsAgainstDot) {
    if (run_command("command -v dot").empty())
        NV_SKIP_WITHOUT_PEER() << "graphviz not installed (scripts/setup installs it)";
    const auto corpus = nv::lua_syntax::test::load_corpus();
    if (corpus.size() < 700)
        NV_SKIP_WITHOUT_PEER() << "corpus not installed (scripts/setup installs nmap-common, lua-penlight)";

    std::vector<Component> comps;
    for (const auto& f : corpus) {
        ParsedScript p = graph_from_lua_source(f.text);
        for (auto& c : components_of(p.graph, 150)) comps.push_back(std::move(c));
    }
    ASSERT_GT(comps.size(), 1000u);

    nv::test::TempDir dir;
    const std::filesystem::path file = dir.path() / "components.dot";
    {
        std::ofstream out(file);
        for (std::size_t k = 0; k < comps.size(); ++k) out << dot_graph(comps[k], k);
    }
    const auto reference = read_plain(run_command("dot -Tplain '" + file.string() + "'"), comps);
    ASSERT_EQ(reference.size(), comps.size());

    struct Figures {
        double median = 0, p90 = 0, worst = 0;
        std::size_t above_two = 0, crossings = 0, no_more_crossings = 0;
    };
    std::size_t dot_crossings = 0;
    std::vector<std::size_t> reference_crossings;
    for (std::size_t k = 0; k < comps.size(); ++k) {
        reference_crossings.push_back(crossings(reference[k], comps[k].edges));
        dot_crossings += reference_crossings.back();
    }
    auto figures = [&](std::vector<Box> Component::*ours) {
        Figures f;
        std::vector<double> ratios;
        for (std::size_t k = 0; k < comps.size(); ++k) {
            const double theirs = edge_length(reference[k], comps[k].edges);
            if (theirs <= 0) continue;
            ratios.push_back(edge_length(comps[k].*ours, comps[k].edges) / theirs);
            const std::size_t c = crossings(comps[k].*ours, comps[k].edges);
            f.crossings += c;
            if (c <= reference_crossings[k]) ++f.no_more_crossings;
        }
        std::sort(ratios.begin(), ratios.end());
        f.median = ratios[ratios.size() / 2];
        f.p90 = ratios[ratios.size() * 9 / 10];
        f.worst = ratios.back();
        f.above_two =
            static_cast<std::size_t>(std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 2.0; }));
        return f;
    };
    const Figures alone = figures(&Component::alone);
    const Figures in_script = figures(&Component::in_script);
    for (auto [name, f] : {std::pair{"alone", alone}, std::pair{"in script", in_script}})
        std::cout << name << ": " << comps.size() << " components, edge length ratio median " << f.median << ", p90 "
                  << f.p90 << ", max " << f.worst << ", above 2: " << f.above_two << "; crossings " << f.crossings
                  << " (dot " << dot_crossings << "), components with no more crossings than dot "
                  << f.no_more_crossings << "\n";
    EXPECT_LE(alone.median, 1.2);
    EXPECT_LE(alone.worst, 2.0);
    // No target for crossings; this catches a broken ordering step.
    EXPECT_LE(alone.crossings, 2 * dot_crossings);
}
