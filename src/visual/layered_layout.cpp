#include "visual/layered_layout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>

namespace nv::visual {

namespace {

using Edge = std::pair<std::size_t, std::size_t>;

constexpr int MAX_ORDER_SWEEPS = 24;
constexpr int SWEEPS_WITHOUT_GAIN = 8;
constexpr int MAX_TRANSPOSE_PASSES = 16;
constexpr int COORDINATE_PASSES = 12;

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Depth-first from each vertex in ascending order; an edge back into the open path is reversed.
std::vector<Edge> acyclic_edges(std::size_t n, std::span<const Edge> edges) {
    std::vector<std::vector<std::size_t>> out(n);
    for (auto [u, v] : edges) out[u].push_back(v);
    std::vector<std::uint8_t> state(n, 0);
    std::vector<Edge> result;
    result.reserve(edges.size());
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t s = 0; s < n; ++s) {
        if (state[s]) continue;
        state[s] = 1;
        stack.push_back({s, 0});
        while (!stack.empty()) {
            auto& [v, next] = stack.back();
            if (next == out[v].size()) {
                state[v] = 2;
                stack.pop_back();
                continue;
            }
            const std::size_t w = out[v][next++];
            if (state[w] == 1) {
                result.push_back({w, v});
            } else {
                result.push_back({v, w});
                if (state[w] == 0) {
                    state[w] = 1;
                    stack.push_back({w, 0});
                }
            }
        }
    }
    return result;
}

struct WeightedEdge {
    std::size_t u = 0, v = 0;
    int weight = 1;
};

class NetworkSimplex {
public:
    NetworkSimplex(std::size_t n, std::vector<WeightedEdge> edges) : n_(n), edges_(std::move(edges)), incident_(n) {
        for (std::size_t e = 0; e < edges_.size(); ++e) {
            incident_[edges_[e].u].push_back(e);
            incident_[edges_[e].v].push_back(e);
        }
    }

    std::vector<int> run() {
        rank_.assign(n_, 0);
        if (n_ == 0) return rank_;
        longest_path();
        // Each weakly connected part gets its own tree; parts never interact.
        tree_edge_.assign(edges_.size(), false);
        in_tree_.assign(n_, false);
        parent_.assign(n_, NONE);
        parent_edge_.assign(n_, NONE);
        low_.assign(n_, 0);
        lim_.assign(n_, 0);
        cut_.assign(n_, 0);
        for (std::size_t r = 0; r < n_; ++r) {
            if (in_tree_[r]) continue;
            feasible_tree(r);
            optimise(r);
        }
        const int lowest = *std::min_element(rank_.begin(), rank_.end());
        for (int& r : rank_) r -= lowest;
        return rank_;
    }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    int slack(std::size_t e) const { return rank_[edges_[e].v] - rank_[edges_[e].u] - 1; }
    std::size_t other(std::size_t e, std::size_t x) const { return edges_[e].u == x ? edges_[e].v : edges_[e].u; }

    void longest_path() {
        std::vector<std::size_t> indegree(n_, 0);
        for (const auto& e : edges_) ++indegree[e.v];
        std::vector<std::size_t> order;
        order.reserve(n_);
        for (std::size_t v = 0; v < n_; ++v)
            if (!indegree[v]) order.push_back(v);
        for (std::size_t i = 0; i < order.size(); ++i)
            for (std::size_t e : incident_[order[i]])
                if (edges_[e].u == order[i] && --indegree[edges_[e].v] == 0) order.push_back(edges_[e].v);
        for (std::size_t i = order.size(); i-- > 0;) {
            const std::size_t v = order[i];
            bool any = false;
            int r = 0;
            for (std::size_t e : incident_[v]) {
                if (edges_[e].u != v) continue;
                const int cand = rank_[edges_[e].v] - 1;
                r = any ? std::min(r, cand) : cand;
                any = true;
            }
            rank_[v] = r;
        }
    }

    void feasible_tree(std::size_t root) {
        members_.clear();
        in_tree_[root] = true;
        members_.push_back(root);
        std::vector<std::size_t> stack{root};
        while (true) {
            while (!stack.empty()) {
                const std::size_t x = stack.back();
                stack.pop_back();
                for (std::size_t e : incident_[x]) {
                    const std::size_t y = other(e, x);
                    if (in_tree_[y] || slack(e) != 0) continue;
                    in_tree_[y] = true;
                    tree_edge_[e] = true;
                    members_.push_back(y);
                    stack.push_back(y);
                }
            }
            std::size_t best = NONE;
            for (std::size_t x : members_)
                for (std::size_t e : incident_[x])
                    if (!in_tree_[other(e, x)] && (best == NONE || slack(e) < slack(best))) best = e;
            if (best == NONE) return;
            const int delta = in_tree_[edges_[best].u] ? slack(best) : -slack(best);
            for (std::size_t x : members_) rank_[x] += delta;
            stack = members_;
        }
    }

    void low_lim(std::size_t root) {
        preorder_.clear();
        int next = 1;
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        parent_[root] = NONE;
        parent_edge_[root] = NONE;
        low_[root] = next;
        preorder_.push_back(root);
        while (!stack.empty()) {
            auto& [v, i] = stack.back();
            if (i == incident_[v].size()) {
                lim_[v] = next++;
                stack.pop_back();
                continue;
            }
            const std::size_t e = incident_[v][i++];
            if (!tree_edge_[e] || e == parent_edge_[v]) continue;
            const std::size_t w = other(e, v);
            parent_[w] = v;
            parent_edge_[w] = e;
            low_[w] = next;
            preorder_.push_back(w);
            stack.push_back({w, 0});
        }
    }

    void cut_values() {
        for (std::size_t k = preorder_.size(); k-- > 1;) {
            const std::size_t child = preorder_[k];
            const std::size_t pe = parent_edge_[child];
            const bool child_is_tail = edges_[pe].u == child;
            long long cut = edges_[pe].weight;
            for (std::size_t e : incident_[child]) {
                if (e == pe) continue;
                const bool points_to_head = edges_[e].u == child;
                const int w = edges_[e].weight;
                cut += points_to_head == child_is_tail ? w : -w;
                if (tree_edge_[e]) {
                    const long long c = cut_[other(e, child)];
                    cut += points_to_head ? -c : c;
                }
            }
            cut_[child] = cut;
        }
    }

    bool descendant(std::size_t v, std::size_t root) const { return low_[root] <= lim_[v] && lim_[v] <= lim_[root]; }

    void optimise(std::size_t root) {
        low_lim(root);
        cut_values();
        // Each exchange strictly lowers the total length in non-degenerate steps; the cap guards
        // against cycling on degenerate ones.
        const std::size_t cap = 4 * members_.size() + 64;
        for (std::size_t iteration = 0; iteration < cap; ++iteration) {
            std::size_t leaving_child = NONE;
            for (std::size_t k = 1; k < preorder_.size(); ++k)
                if (cut_[preorder_[k]] < 0 && (leaving_child == NONE || preorder_[k] < leaving_child))
                    leaving_child = preorder_[k];
            if (leaving_child == NONE) return;
            const std::size_t leave = parent_edge_[leaving_child];
            const std::size_t tail = edges_[leave].u, head = edges_[leave].v;
            std::size_t deep = tail;
            bool flip = false;
            if (lim_[tail] > lim_[head]) {
                deep = head;
                flip = true;
            }
            std::size_t enter = NONE;
            for (std::size_t x : members_)
                for (std::size_t e : incident_[x]) {
                    if (edges_[e].u != x) continue;
                    if (flip == descendant(edges_[e].u, deep) && flip != descendant(edges_[e].v, deep) &&
                        (enter == NONE || slack(e) < slack(enter) || (slack(e) == slack(enter) && e < enter)))
                        enter = e;
                }
            if (enter == NONE) return;
            tree_edge_[leave] = false;
            tree_edge_[enter] = true;
            low_lim(root);
            cut_values();
            for (std::size_t k = 1; k < preorder_.size(); ++k) {
                const std::size_t v = preorder_[k];
                const std::size_t p = parent_[v];
                rank_[v] = edges_[parent_edge_[v]].u == v ? rank_[p] - 1 : rank_[p] + 1;
            }
        }
    }

    std::size_t n_;
    std::vector<WeightedEdge> edges_;
    std::vector<std::vector<std::size_t>> incident_;
    std::vector<int> rank_;
    std::vector<bool> tree_edge_, in_tree_;
    std::vector<std::size_t> parent_, parent_edge_, members_, preorder_;
    std::vector<int> low_, lim_;
    std::vector<long long> cut_;
};

std::vector<WeightedEdge> merged(std::span<const Edge> edges) {
    std::map<Edge, int> weights;
    for (auto e : edges)
        if (e.first != e.second) ++weights[e];
    std::vector<WeightedEdge> out;
    out.reserve(weights.size());
    for (auto [e, w] : weights) out.push_back({e.first, e.second, w});
    return out;
}

// The layered graph of one component: real vertices first, then the placeholders of long edges.
struct LayeredGraph {
    std::size_t real = 0;  // vertices below this are the graph's own, the rest placeholders
    std::vector<int> rank;
    std::vector<float> extent;
    std::vector<std::vector<std::size_t>> up, down;
    std::vector<std::vector<std::size_t>> layers;
    std::vector<std::size_t> pos;

    std::size_t add_vertex(int r, float ext) {
        rank.push_back(r);
        extent.push_back(ext);
        up.emplace_back();
        down.emplace_back();
        return rank.size() - 1;
    }
    void link(std::size_t a, std::size_t b) {
        down[a].push_back(b);
        up[b].push_back(a);
    }
};

LayeredGraph build_layered(const std::vector<int>& ranks, std::span<const float> extents,
                           const std::vector<WeightedEdge>& edges) {
    LayeredGraph g;
    g.real = ranks.size();
    for (std::size_t v = 0; v < ranks.size(); ++v) g.add_vertex(ranks[v], extents[v]);
    for (const auto& e : edges) {
        std::size_t prev = e.u;
        for (int r = ranks[e.u] + 1; r < ranks[e.v]; ++r) {
            const std::size_t d = g.add_vertex(r, 0.0f);
            g.link(prev, d);
            prev = d;
        }
        g.link(prev, e.v);
    }
    int layer_count = 0;
    for (int r : g.rank) layer_count = std::max(layer_count, r + 1);
    g.layers.assign(static_cast<std::size_t>(layer_count), {});
    g.pos.assign(g.rank.size(), 0);
    // First order: depth first along the downward edges, starting from the vertices by layer.
    std::vector<std::size_t> starts(g.rank.size());
    std::iota(starts.begin(), starts.end(), 0);
    std::stable_sort(starts.begin(), starts.end(), [&](auto a, auto b) { return g.rank[a] < g.rank[b]; });
    std::vector<bool> seen(g.rank.size(), false);
    std::vector<std::size_t> stack;
    for (std::size_t s : starts) {
        if (seen[s]) continue;
        stack.push_back(s);
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            if (seen[v]) continue;
            seen[v] = true;
            auto& layer = g.layers[static_cast<std::size_t>(g.rank[v])];
            g.pos[v] = layer.size();
            layer.push_back(v);
            for (std::size_t k = g.down[v].size(); k-- > 0;)
                if (!seen[g.down[v][k]]) stack.push_back(g.down[v][k]);
        }
    }
    return g;
}

std::size_t total_crossings(const LayeredGraph& g) {
    std::size_t total = 0;
    for (std::size_t r = 0; r + 1 < g.layers.size(); ++r) {
        std::vector<std::pair<std::size_t, std::size_t>> edges;
        for (std::size_t v : g.layers[r])
            for (std::size_t w : g.down[v]) edges.push_back({g.pos[v], g.pos[w]});
        total += count_crossings(std::move(edges), g.layers[r + 1].size());
    }
    return total;
}

void sort_layer_by_barycenter(LayeredGraph& g, std::size_t r, bool from_above) {
    auto& layer = g.layers[r];
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(layer.size());
    for (std::size_t v : layer) {
        const auto& ns = from_above ? g.up[v] : g.down[v];
        double b = static_cast<double>(g.pos[v]);
        if (!ns.empty()) {
            double sum = 0;
            for (std::size_t w : ns) sum += static_cast<double>(g.pos[w]);
            b = sum / static_cast<double>(ns.size());
        }
        keyed.push_back({b, v});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        layer[i] = keyed[i].second;
        g.pos[layer[i]] = i;
    }
}

// Crossings among the edges of u and v towards one neighbouring layer, u standing left of v.
std::size_t pair_crossings(const LayeredGraph& g, const std::vector<std::size_t>& nu,
                           const std::vector<std::size_t>& nv) {
    std::size_t c = 0;
    for (std::size_t a : nu)
        for (std::size_t b : nv)
            if (g.pos[a] > g.pos[b]) ++c;
    return c;
}

void transpose(LayeredGraph& g) {
    for (int pass = 0; pass < MAX_TRANSPOSE_PASSES; ++pass) {
        bool improved = false;
        for (auto& layer : g.layers) {
            for (std::size_t i = 0; i + 1 < layer.size(); ++i) {
                const std::size_t u = layer[i], v = layer[i + 1];
                const std::size_t keep = pair_crossings(g, g.up[u], g.up[v]) + pair_crossings(g, g.down[u], g.down[v]);
                const std::size_t swap = pair_crossings(g, g.up[v], g.up[u]) + pair_crossings(g, g.down[v], g.down[u]);
                if (swap < keep) {
                    std::swap(layer[i], layer[i + 1]);
                    g.pos[u] = i + 1;
                    g.pos[v] = i;
                    improved = true;
                }
            }
        }
        if (!improved) return;
    }
}

std::size_t sweep_order(LayeredGraph& g) {
    transpose(g);
    std::size_t best = total_crossings(g);
    auto best_layers = g.layers;
    int without_gain = 0;
    for (int sweep = 0; sweep < MAX_ORDER_SWEEPS && best > 0 && without_gain < SWEEPS_WITHOUT_GAIN; ++sweep) {
        if (sweep % 2 == 0) {
            for (std::size_t r = 1; r < g.layers.size(); ++r) sort_layer_by_barycenter(g, r, true);
        } else {
            for (std::size_t r = g.layers.size(); r-- > 1;) sort_layer_by_barycenter(g, r - 1, false);
        }
        transpose(g);
        const std::size_t c = total_crossings(g);
        if (c < best) {
            best = c;
            best_layers = g.layers;
            without_gain = 0;
        } else {
            ++without_gain;
        }
    }
    g.layers = std::move(best_layers);
    for (const auto& layer : g.layers)
        for (std::size_t i = 0; i < layer.size(); ++i) g.pos[layer[i]] = i;
    return best;
}

// Sweeps from the first order and from its mirror image; the order with fewer crossings wins.
void order_layers(LayeredGraph& g) {
    auto start = g.layers;
    const std::size_t first = sweep_order(g);
    if (first == 0) return;
    auto first_layers = g.layers;
    g.layers = std::move(start);
    for (auto& layer : g.layers) {
        std::reverse(layer.begin(), layer.end());
        for (std::size_t i = 0; i < layer.size(); ++i) g.pos[layer[i]] = i;
    }
    if (sweep_order(g) < first) return;
    g.layers = std::move(first_layers);
    for (const auto& layer : g.layers)
        for (std::size_t i = 0; i < layer.size(); ++i) g.pos[layer[i]] = i;
}

// Near edges of one layer closest (least squares, weighted) to the wanted ones while keeping the
// order and the spacing: pool adjacent violators over the positions less their packed offsets.
void fit_layer(const LayeredGraph& g, const std::vector<std::size_t>& layer, const std::vector<double>& wanted,
               const std::vector<double>& weight, std::vector<double>& x) {
    struct Block {
        double w = 0, wy = 0;
        std::size_t count = 0;
    };
    std::vector<double> offset(layer.size(), 0);
    for (std::size_t i = 1; i < layer.size(); ++i)
        offset[i] = offset[i - 1] + g.extent[layer[i - 1]] + static_cast<double>(LAYER_VERTEX_SPACING);
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < layer.size(); ++i) {
        blocks.push_back({weight[i], weight[i] * (wanted[i] - offset[i]), 1});
        while (blocks.size() > 1) {
            const Block& b = blocks.back();
            const Block& a = blocks[blocks.size() - 2];
            if (a.wy / a.w <= b.wy / b.w) break;
            Block m{a.w + b.w, a.wy + b.wy, a.count + b.count};
            blocks.pop_back();
            blocks.back() = m;
        }
    }
    std::size_t i = 0;
    for (const Block& b : blocks)
        for (std::size_t k = 0; k < b.count; ++k, ++i) x[layer[i]] = b.wy / b.w + offset[i];
}

double edge_pull(const LayeredGraph& g, std::size_t a, std::size_t b) {
    const int placeholders = (a >= g.real) + (b >= g.real);
    return placeholders == 2 ? 8.0 : placeholders == 1 ? 2.0 : 1.0;
}

std::vector<double> assign_coordinates(const LayeredGraph& g) {
    std::vector<double> x(g.rank.size(), 0);
    for (const auto& layer : g.layers) {
        double at = 0;
        for (std::size_t v : layer) {
            x[v] = at;
            at += g.extent[v] + static_cast<double>(LAYER_VERTEX_SPACING);
        }
    }
    auto centre = [&](std::size_t v) { return x[v] + g.extent[v] / 2.0; };
    auto pass = [&](std::size_t r, bool use_up, bool use_down) {
        const auto& layer = g.layers[r];
        std::vector<double> wanted(layer.size()), weight(layer.size());
        for (std::size_t i = 0; i < layer.size(); ++i) {
            const std::size_t v = layer[i];
            // Long edges pull harder, so their placeholders line up and the edge runs straight.
            double sum = 0, total = 0;
            auto follow = [&](std::size_t w) {
                const double pull = edge_pull(g, v, w);
                sum += pull * centre(w);
                total += pull;
            };
            if (use_up)
                for (std::size_t w : g.up[v]) follow(w);
            if (use_down)
                for (std::size_t w : g.down[v]) follow(w);
            // A vertex with nothing to follow stays where it is, but yields to its neighbours.
            wanted[i] = (total > 0 ? sum / total : centre(v)) - g.extent[v] / 2.0;
            weight[i] = total > 0 ? total : 0.05;
        }
        fit_layer(g, layer, wanted, weight, x);
    };
    const std::size_t layers = g.layers.size();
    for (int p = 0; p < COORDINATE_PASSES; ++p) {
        if (p % 2 == 0) {
            for (std::size_t r = 1; r < layers; ++r) pass(r, true, false);
        } else {
            for (std::size_t r = layers; r-- > 1;) pass(r - 1, false, true);
        }
    }
    for (int p = 0; p < 2; ++p)
        for (std::size_t r = 0; r < layers; ++r) pass(r, true, true);
    return x;
}

std::vector<LayeredVertex> lay_out_component(const std::vector<std::size_t>& vertices, std::span<const float> extents,
                                             const std::vector<Edge>& local_edges) {
    const std::size_t n = vertices.size();
    std::vector<float> local_extent(n);
    for (std::size_t i = 0; i < n; ++i) local_extent[i] = extents[vertices[i]];
    const std::vector<WeightedEdge> dag = merged(acyclic_edges(n, local_edges));
    const std::vector<int> ranks = NetworkSimplex(n, dag).run();
    LayeredGraph g = build_layered(ranks, local_extent, dag);
    order_layers(g);
    const std::vector<double> x = assign_coordinates(g);
    double lowest = 0;
    for (std::size_t i = 0; i < n; ++i) lowest = i == 0 ? x[i] : std::min(lowest, x[i]);
    std::vector<LayeredVertex> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = {vertices[i], static_cast<float>(x[i] - lowest), static_cast<float>(ranks[i])};
    return out;
}

}  // namespace

std::size_t count_crossings(std::vector<std::pair<std::size_t, std::size_t>> edges, std::size_t lower_size) {
    std::sort(edges.begin(), edges.end());
    // Fenwick tree over lower positions: each edge crosses the earlier ones that end further right.
    std::vector<std::size_t> tree(lower_size + 1, 0);
    std::size_t crossings = 0, seen = 0;
    for (auto [a, b] : edges) {
        std::size_t not_greater = 0;
        for (std::size_t i = b + 1; i > 0; i -= i & (~i + 1)) not_greater += tree[i];
        crossings += seen - not_greater;
        for (std::size_t i = b + 1; i <= lower_size; i += i & (~i + 1)) ++tree[i];
        ++seen;
    }
    return crossings;
}

std::vector<int> network_simplex_layers(std::size_t n, std::span<const std::pair<std::size_t, std::size_t>> edges) {
    return NetworkSimplex(n, merged(edges)).run();
}

std::vector<std::vector<LayeredVertex>> layered_layout(std::span<const float> extents,
                                                       std::span<const std::pair<std::size_t, std::size_t>> edges) {
    const std::size_t n = extents.size();
    std::vector<Edge> valid;
    for (auto e : edges)
        if (e.first < n && e.second < n && e.first != e.second) valid.push_back(e);
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());

    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (auto [u, v] : valid) {
        const std::size_t a = find_root(parent, u), b = find_root(parent, v);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    // Roots are the smallest vertex of each component, so components come out in that order.
    std::vector<std::size_t> component_of(n), local(n);
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::size_t> index_of_root(n, static_cast<std::size_t>(-1));
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t r = find_root(parent, v);
        if (index_of_root[r] == static_cast<std::size_t>(-1)) {
            index_of_root[r] = members.size();
            members.emplace_back();
        }
        component_of[v] = index_of_root[r];
        local[v] = members[component_of[v]].size();
        members[component_of[v]].push_back(v);
    }
    std::vector<std::vector<Edge>> component_edges(members.size());
    for (auto [u, v] : valid) component_edges[component_of[u]].push_back({local[u], local[v]});

    std::vector<std::vector<LayeredVertex>> out;
    out.reserve(members.size());
    for (std::size_t c = 0; c < members.size(); ++c)
        out.push_back(lay_out_component(members[c], extents, component_edges[c]));
    return out;
}

}  // namespace nv::visual
