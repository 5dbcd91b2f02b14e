// Real scripts: every corpus file parses without an error and comes back byte for byte.
#include "lua_syntax/corpus.h"

#include <gtest/gtest.h>

#include "lua_syntax/tree.h"
#include "lua_syntax/walk.h"
#include "testsupport/peer_skip.h"

using namespace nv::lua_syntax;

TEST(LuaCorpus, EveryFileParsesAndRoundTrips) {
    auto corpus = test::load_corpus();
    if (corpus.size() < 700)
        NV_SKIP_WITHOUT_PEER() << "corpus not installed (scripts/setup installs nmap-common, lua-penlight)";
    std::size_t bytes = 0;
    for (auto& f : corpus) {
        bytes += f.text.size();
        Chunk c = parse(f.text);
        EXPECT_TRUE(c.ok()) << f.path << ": " << (c.errors.empty() ? "" : c.errors[0].text());
        EXPECT_TRUE(c.tokens.rebuild() == f.text) << f.path;
        // Every statement spans its tokens in order.
        std::size_t stats = 0;
        walk(
            c.tree,
            [&](StatId s) {
                ++stats;
                auto& st = c.tree.stats[s];
                ASSERT_LE(st.first, st.last) << f.path;
            },
            nullptr);
        EXPECT_EQ(stats, c.tree.stats.size()) << f.path;
    }
    EXPECT_GT(bytes, 7'000'000u);
}
