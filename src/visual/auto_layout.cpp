#include "visual/auto_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "visual/layered_layout.h"
#include "visual/node_size.h"

namespace nv::visual {

std::vector<std::pair<std::uint32_t, std::uint32_t>> layout_edges(std::span<const GraphWire> wires) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const GraphWire& w : wires) {
        const std::pair<std::uint32_t, std::uint32_t> e{pin_node(w.from), pin_node(w.to)};
        if (e.first == e.second || !seen.insert(e).second) continue;
        out.push_back(e);
    }
    return out;
}

std::vector<float> column_values(std::vector<float> layer_coordinates) {
    std::sort(layer_coordinates.begin(), layer_coordinates.end());
    std::vector<float> out;
    for (float v : layer_coordinates)
        if (out.empty() || std::fabs(v - out.back()) > COLUMN_TOLERANCE) out.push_back(v);
    return out;
}

std::size_t column_of(std::span<const float> columns, float layer_coordinate) {
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (std::fabs(layer_coordinate - columns[c]) <= COLUMN_TOLERANCE) return c;
    return 0;
}

PositionMap automatic_positions(const ScriptGraph& graph) {
    PositionMap out;
    if (graph.nodes.empty()) return out;
    struct Vertex {
        std::uint32_t id;
        NodeSize size;
    };
    std::vector<Vertex> vertices;
    for (const GraphNode& n : graph.nodes) {
        const NodeSize s = node_size(n);
        if (std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0)
            vertices.push_back({n.id, s});
    }
    std::stable_sort(vertices.begin(), vertices.end(), [](const Vertex& a, const Vertex& b) { return a.id < b.id; });
    std::unordered_map<std::uint32_t, std::size_t> index;
    for (std::size_t i = 0; i < vertices.size(); ++i) index.try_emplace(vertices[i].id, i);

    std::vector<std::pair<std::size_t, std::size_t>> edges;
    for (auto [from, to] : layout_edges(graph.wires)) {
        auto a = index.find(from), b = index.find(to);
        if (a == index.end() || b == index.end() || a->second == b->second) continue;
        edges.push_back({a->second, b->second});
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<float> extents(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) extents[i] = vertices[i].size.height;
    const auto components = layered_layout(extents, edges);

    // Components come ordered by their smallest vertex, which is their smallest node id.
    std::vector<float> vertical(vertices.size(), 0), layer(vertices.size(), 0);
    std::vector<bool> placed(vertices.size(), false);
    float offset = 0;
    for (const auto& component : components) {
        if (component.empty()) continue;
        float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
        for (const LayeredVertex& v : component) {
            if (v.vertex >= vertices.size()) continue;
            lo = std::min(lo, v.in_layer);
            hi = std::max(hi, v.in_layer + vertices[v.vertex].size.height);
        }
        if (!std::isfinite(lo)) continue;
        for (const LayeredVertex& v : component) {
            if (v.vertex >= vertices.size()) continue;
            vertical[v.vertex] = offset + (v.in_layer - lo);
            layer[v.vertex] = v.layer;
            placed[v.vertex] = true;
        }
        offset += (hi - lo) + COMPONENT_GAP;
    }

    std::vector<float> coordinates;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (placed[i]) coordinates.push_back(layer[i]);
    const std::vector<float> columns = column_values(std::move(coordinates));
    std::vector<float> widths(columns.size(), 0);
    std::vector<std::size_t> column(vertices.size(), 0);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!placed[i]) continue;
        column[i] = column_of(columns, layer[i]);
        if (column[i] < widths.size()) widths[column[i]] = std::max(widths[column[i]], vertices[i].size.width);
    }
    std::vector<float> left(columns.size(), 0);
    for (std::size_t c = 1; c < columns.size(); ++c) left[c] = left[c - 1] + widths[c - 1] + COLUMN_GAP;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!placed[i]) continue;
        const float x = left.empty() ? 0.0f : left[column[i]];
        out[vertices[i].id] = {x + LAYOUT_MARGIN, vertical[i] + LAYOUT_MARGIN};
    }
    return out;
}

PositionMap final_positions(const ScriptGraph& graph, std::span<const LayoutEntry> stored,
                            const PositionMap& automatic) {
    auto automatic_of = [&](std::uint32_t id) {
        auto it = automatic.find(id);
        return it == automatic.end() ? FALLBACK_POSITION : it->second;
    };
    std::vector<std::string> entry_keys;
    entry_keys.reserve(stored.size());
    for (const LayoutEntry& e : stored) entry_keys.push_back(e.key);
    std::vector<std::string> node_keys;
    node_keys.reserve(graph.nodes.size());
    for (const GraphNode& n : graph.nodes) node_keys.push_back(layout_key(n));

    // Matching uses every stored line, so a damaged coordinate does not shift the others.
    PositionMap given;
    for (auto [e, n] : match_layout_keys(entry_keys, node_keys)) {
        const LayoutEntry& entry = stored[e];
        if (!std::isfinite(entry.x) || !std::isfinite(entry.y)) continue;
        given[graph.nodes[n].id] = {entry.x, entry.y};
    }
    if (!given.empty()) {
        float top = 0;
        for (const auto& [id, p] : given) top = std::max(top, p.y);
        const auto edges = layout_edges(graph.wires);
        for (const GraphNode& n : graph.nodes) {
            if (given.contains(n.id)) continue;
            NodePosition delta{0.0f, top + UNANCHORED_DROP};
            for (auto [a, b] : edges) {
                std::uint32_t other;
                if (a == n.id)
                    other = b;
                else if (b == n.id)
                    other = a;
                else
                    continue;
                auto it = given.find(other);
                if (it == given.end()) continue;
                const NodePosition home = automatic_of(other);
                delta = {it->second.x - home.x, it->second.y - home.y};
                break;
            }
            const NodePosition home = automatic_of(n.id);
            given[n.id] = {home.x + delta.x, home.y + delta.y};
        }
    }
    PositionMap out;
    for (const GraphNode& n : graph.nodes) {
        auto it = given.find(n.id);
        out[n.id] = it != given.end() ? it->second : automatic_of(n.id);
    }
    return out;
}

}  // namespace nv::visual
