// The layered layout's contract: every edge spans layers, vertices of a layer keep 50 apart, the
// layering is the shortest total, a tree draws without crossings, the same input gives the same
// drawing, and components come in order of their smallest vertex.
#include "visual/layered_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace nv::visual;

namespace {

using Edges = std::vector<std::pair<std::size_t, std::size_t>>;

std::map<std::size_t, LayeredVertex> by_vertex(const std::vector<std::vector<LayeredVertex>>& components) {
    std::map<std::size_t, LayeredVertex> out;
    for (const auto& c : components)
        for (const auto& v : c) out[v.vertex] = v;
    return out;
}

// A fixed pseudo-random graph: a spine with cross links and a few back edges.
Edges tangled_graph(std::size_t n) {
    Edges e;
    std::uint32_t s = 12345;
    auto next = [&] { return s = s * 1103515245u + 12345u, (s >> 16) % n; };
    for (std::size_t i = 1; i < n; ++i) e.push_back({next() % i, i});
    for (std::size_t k = 0; k < n / 3; ++k) e.push_back({next(), next()});
    return e;
}

void expect_contract(std::span<const float> extents, const Edges& edges) {
    const auto components = layered_layout(extents, edges);
    const auto at = by_vertex(components);
    ASSERT_EQ(at.size(), extents.size());
    for (auto [u, v] : edges) {
        if (u == v) continue;
        EXPECT_NE(at.at(u).layer, at.at(v).layer) << u << "->" << v;
    }
    for (const auto& c : components) {
        std::map<float, std::vector<LayeredVertex>> layers;
        for (const auto& v : c) layers[v.layer].push_back(v);
        for (auto& [layer, vs] : layers) {
            std::sort(vs.begin(), vs.end(), [](auto& a, auto& b) { return a.in_layer < b.in_layer; });
            for (std::size_t i = 1; i < vs.size(); ++i)
                EXPECT_GE(vs[i].in_layer + 0.01f, vs[i - 1].in_layer + extents[vs[i - 1].vertex] + 50.0f)
                    << "layer " << layer;
        }
    }
}

}  // namespace

TEST(VisualLayeredLayout, EdgesSpanLayersAndNeighboursKeepTheirSpacing) {
    const Edges edges = tangled_graph(120);
    std::vector<float> extents(120);
    for (std::size_t i = 0; i < extents.size(); ++i) extents[i] = 30.0f + static_cast<float>((i * 37) % 90);
    expect_contract(extents, edges);
    // A cycle, a self loop and a duplicate edge.
    const std::vector<float> small(4, 40.0f);
    expect_contract(small, {{0, 1}, {1, 2}, {2, 0}, {3, 3}, {0, 1}, {2, 3}});
}

TEST(VisualLayeredLayout, LayersMinimiseTheTotalEdgeLength) {
    // Longest-path layering would put the sink 4 at the bottom (length 3); the shortest total has it at 1.
    const Edges chain{{0, 1}, {1, 2}, {2, 3}, {0, 4}};
    EXPECT_EQ(network_simplex_layers(5, chain), (std::vector<int>{0, 1, 2, 3, 1}));
    // Two sources feeding one sink at different depths: the short one moves down.
    const Edges two{{0, 1}, {1, 2}, {2, 3}, {4, 3}};
    EXPECT_EQ(network_simplex_layers(5, two), (std::vector<int>{0, 1, 2, 3, 2}));
    // A diamond with a shortcut: the shortcut spans two layers.
    const Edges diamond{{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}};
    EXPECT_EQ(network_simplex_layers(4, diamond), (std::vector<int>{0, 1, 1, 2}));
}

TEST(VisualLayeredLayout, ATreeDrawsWithoutCrossings) {
    Edges tree;
    for (std::size_t i = 1; i < 31; ++i) tree.push_back({(i - 1) / 2, i});
    // Shuffle the child order so the first order has crossings to remove.
    std::reverse(tree.begin() + 10, tree.end());
    const std::vector<float> extents(31, 40.0f);
    const auto at = by_vertex(layered_layout(extents, tree));
    for (auto [a, b] : tree)
        for (auto [c, d] : tree) {
            if (at.at(a).layer != at.at(c).layer || a == c) continue;
            const bool top = at.at(a).in_layer < at.at(c).in_layer;
            const bool bottom = at.at(b).in_layer < at.at(d).in_layer;
            EXPECT_EQ(top, bottom) << a << "->" << b << " crosses " << c << "->" << d;
        }
}

TEST(VisualLayeredLayout, SameInputSameDrawingAndComponentsBySmallestVertex) {
    const Edges edges = tangled_graph(60);
    std::vector<float> extents(70, 56.0f);  // vertices 60..69 stand alone
    const auto a = layered_layout(extents, edges);
    const auto b = layered_layout(extents, edges);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(a[c].size(), b[c].size());
        for (std::size_t i = 0; i < a[c].size(); ++i) {
            EXPECT_EQ(a[c][i].vertex, b[c][i].vertex);
            EXPECT_EQ(a[c][i].in_layer, b[c][i].in_layer);
            EXPECT_EQ(a[c][i].layer, b[c][i].layer);
        }
    }

    const std::vector<float> five(6, 30.0f);
    const auto parts = layered_layout(five, Edges{{3, 4}, {0, 2}, {9, 1}, {5, 5}});
    ASSERT_EQ(parts.size(), 4u);
    std::vector<std::size_t> smallest;
    for (const auto& c : parts) {
        std::size_t m = c.front().vertex;
        for (const auto& v : c) m = std::min(m, v.vertex);
        smallest.push_back(m);
    }
    EXPECT_EQ(smallest, (std::vector<std::size_t>{0, 1, 3, 5}));
    EXPECT_TRUE(layered_layout({}, {}).empty());
}

TEST(VisualLayeredLayout, CrossingsBetweenTwoLayers) {
    EXPECT_EQ(count_crossings({{0, 1}, {1, 0}}, 2), 1u);
    EXPECT_EQ(count_crossings({{0, 0}, {1, 1}}, 2), 0u);
    EXPECT_EQ(count_crossings({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, 2), 1u);
    EXPECT_EQ(count_crossings({{0, 2}, {1, 1}, {2, 0}}, 3), 3u);
}
