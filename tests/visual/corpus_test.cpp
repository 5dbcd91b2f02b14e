// Real scripts: every file of the Debian Lua corpus, whole and cut in half (a broken script),
// converts without a crash into a graph that keeps the model's invariants.
#include "lua_syntax/corpus.h"

#include <gtest/gtest.h>

#include "testsupport/peer_skip.h"
#include "visual/graph_check.h"
#include "visual/lua_to_graph.h"

using namespace nv::visual;

TEST(VisualCorpus, EveryFileConvertsIntoAWellFormedGraph) {
    auto corpus = nv::lua_syntax::test::load_corpus();
    if (corpus.size() < 700)
        NV_SKIP_WITHOUT_PEER() << "corpus not installed (scripts/setup installs nmap-common, lua-penlight)";
    const NodeCatalogue catalogue = build_node_catalogue(test::fixture_modules());
    std::size_t nodes = 0;
    for (const auto& f : corpus) {
        for (bool whole : {true, false}) {
            std::string_view text = f.text;
            if (!whole) text = text.substr(0, text.size() / 2);
            ParsedScript p = graph_from_lua_source(text, catalogue);
            if (whole) {
                EXPECT_TRUE(p.errors.empty()) << f.path << ": " << p.errors.front();
            }
            auto problems = test::invariant_problems(p.graph);
            EXPECT_TRUE(problems.empty()) << f.path << (whole ? "" : " (first half)") << ": " << problems.front();
            nodes += p.graph.nodes.size();
        }
    }
    EXPECT_GT(nodes, 100'000u);
}
