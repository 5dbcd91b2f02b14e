// Every script of the Lua corpus loads into rows: nodes of one component never overlap, columns
// start at the margin, and regenerating after a reload gives the same text again.
#include "lua_syntax/corpus.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "node_editor/fake_port.h"
#include "node_editor/graph_loading.h"
#include "node_editor/regenerate.h"
#include "testsupport/peer_skip.h"

using namespace nv::node_editor;

namespace {

std::int32_t find(std::map<std::int32_t, std::int32_t>& parent, std::int32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
}

// Overlapping pairs of nodes that a wire path joins, found by a sweep over x.
std::size_t overlaps_within_components(const GraphSession& s) {
    std::map<std::int32_t, std::int32_t> parent;
    for (const NodeRow& r : s.node_rows.rows()) parent[r.id] = r.id;
    for (const WireRow& w : s.wire_rows.rows()) {
        const std::int32_t a = w.from_pin / 64, b = w.to_pin / 64;
        if (parent.contains(a) && parent.contains(b)) parent[find(parent, a)] = find(parent, b);
    }
    std::vector<const NodeRow*> rows;
    for (const NodeRow& r : s.node_rows.rows()) rows.push_back(&r);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->x < b->x; });
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size() && rows[j]->x < rows[i]->x + rows[i]->width; ++j) {
            const NodeRow& a = *rows[i];
            const NodeRow& b = *rows[j];
            if (a.y < b.y + b.height && b.y < a.y + a.height && find(parent, a.id) == find(parent, b.id)) ++n;
        }
    return n;
}

}  // namespace

TEST(NodeEditorCorpus, EveryScriptLoadsLaidOutAndRegeneratesStably) {
    const auto corpus = nv::lua_syntax::test::load_corpus();
    if (corpus.size() < 700)
        NV_SKIP_WITHOUT_PEER() << "corpus not installed (scripts/setup installs nmap-common, lua-penlight)";
    std::size_t nodes = 0, unstable = 0, overlapping = 0;
    // Under the sanitizers every fourth script is enough to catch memory faults in reasonable time.
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t stride = 4;
#else
    constexpr std::size_t stride = 1;
#endif
    for (std::size_t k = 0; k < corpus.size(); k += stride) {
        const auto& f = corpus[k];
        test::FakePort w;
        GraphSession s;
        w.code = f.text;
        load_script_into_graph(w, s, true);
        EXPECT_TRUE(w.editable) << f.path << ": " << w.status;
        ASSERT_GT(s.node_rows.count(), 0u) << f.path;
        nodes += s.node_rows.count();
        float min_x = 1e30f, min_y = 1e30f;
        for (const NodeRow& r : s.node_rows.rows()) {
            min_x = std::min(min_x, r.x);
            min_y = std::min(min_y, r.y);
        }
        EXPECT_EQ(min_x, 40.0f) << f.path;
        EXPECT_EQ(min_y, 40.0f) << f.path;
        const std::size_t o = overlaps_within_components(s);
        overlapping += o;
        EXPECT_EQ(o, 0u) << f.path;

        // Regenerating, reloading and regenerating again gives the same text, layout block included,
        // and records no further undo step.
        regenerate_code_from_graph(w, s);
        const std::string first = w.code;
        const std::size_t steps = s.history.undo.size();
        load_script_into_graph(w, s, false);
        regenerate_code_from_graph(w, s);
        if (w.code != first || s.history.undo.size() != steps) {
            ++unstable;
            ADD_FAILURE() << f.path << ": regenerating after a reload changed the text";
        }
    }
    std::cout << corpus.size() << " scripts, " << nodes << " nodes\n";
    EXPECT_GT(nodes, 50'000u / stride);
    EXPECT_EQ(unstable, 0u);
    EXPECT_EQ(overlapping, 0u);
}
