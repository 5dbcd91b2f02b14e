#pragma once
// A layered drawing of a directed graph by Sugiyama's method, written here because no packaged
// library gives a deterministic one: cycles broken by reversing edges, layers by network simplex,
// placeholder vertices on long edges, barycenter ordering refined by transposition, and in-layer
// coordinates that keep neighbours 50 apart. Pure; the same input always gives the same result.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace nv::visual {

inline constexpr float LAYER_VERTEX_SPACING = 50.0f;

struct LayeredVertex {
    std::size_t vertex = 0;
    float in_layer = 0;  // near edge of the vertex within its layer
    float layer = 0;     // equal within a layer, growing with the layer number
};

// One entry per weakly connected component, in order of its smallest vertex; `extents` gives each
// vertex's size along its layer. Edges name vertices below extents.size(); others are ignored.
std::vector<std::vector<LayeredVertex>> layered_layout(std::span<const float> extents,
                                                       std::span<const std::pair<std::size_t, std::size_t>> edges);

// The layer of every vertex of a directed acyclic graph given as local edges (u, v) = u above v:
// minimum length 1, total length minimal (network simplex), the smallest layer 0.
std::vector<int> network_simplex_layers(std::size_t n, std::span<const std::pair<std::size_t, std::size_t>> edges);

// Crossings between the straight segments of two neighbouring layers, given each edge as the
// positions of its ends in the upper and the lower layer.
std::size_t count_crossings(std::vector<std::pair<std::size_t, std::size_t>> edges, std::size_t lower_size);

}  // namespace nv::visual
