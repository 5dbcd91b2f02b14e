// Real scripts through the graph and back: every corpus file regenerates into Lua that luac5.4
// compiles to the same bytecode as the original, and a second pass changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lua_syntax/corpus.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"
#include "visual/codegen.h"
#include "visual/graph_check.h"
#include "visual/lua_to_graph.h"
#include "visual/run_command.h"

using namespace nv::visual;

TEST(CodegenCorpus, RegeneratedScriptsCompileToTheSameBytecode) {
    if (std::system("luac5.4 -v >/dev/null 2>&1") != 0) NV_SKIP_WITHOUT_PEER() << "luac5.4 not installed";
    auto corpus = nv::lua_syntax::test::load_corpus();
    if (corpus.size() < 700)
        NV_SKIP_WITHOUT_PEER() << "corpus not installed (scripts/setup installs nmap-common, lua-penlight)";
    const NodeCatalogue catalogue = build_node_catalogue(test::fixture_modules());
    nv::test::TempDir dir;
    std::size_t n = 0;
    for (const auto& f : corpus) {
        const std::string first = generate_lua_from_graph(graph_from_lua_source(f.text, catalogue).graph).code;
        const std::string second = generate_lua_from_graph(graph_from_lua_source(first, catalogue).graph).code;
        if (first != second) ADD_FAILURE() << f.path << ": a second round trip changed the text";
        const std::string stem = std::to_string(n++);
        nv::test::write_file(dir / (stem + ".orig.lua"), f.text);
        nv::test::write_file(dir / (stem + ".gen.lua"), first);
        nv::test::write_file(dir / (stem + ".path"), f.path);
    }
    // Listings without line numbers, addresses and source positions: reformatting lists the same.
    const std::string cmd =
        "cd '" + dir.path().string() +
        "' && ls | grep '\\.lua$' | xargs -P 4 -n 1 sh -c "
        "'luac5.4 -l -l -p -- \"$0\" 2>&1 | sed -E \"s/\\[[-0-9]+\\]//; s/0x[0-9a-f]+//g; s/<[^>]*>//g\" > \"$0.lst\"'";
    test::run_command(cmd);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string stem = std::to_string(i);
        const std::string path = nv::test::read_file(dir / (stem + ".path"));
        const std::string orig = nv::test::read_file(dir / (stem + ".orig.lua.lst"));
        const std::string gen = nv::test::read_file(dir / (stem + ".gen.lua.lst"));
        if (orig != gen) {
            ++differ;
            ADD_FAILURE() << path << ": bytecode differs (generated text in " << (dir / (stem + ".gen.lua")) << ")";
        }
    }
    EXPECT_EQ(differ, 0u);
}
