// libFuzzer entry for the Lua source parser. Any text must give tokens that rebuild it byte for
// byte and a tree whose nodes lie inside the token list, never a crash or a sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lua_syntax/readers.h"
#include "lua_syntax/tree.h"
#include "lua_syntax/walk.h"

using namespace nv::lua_syntax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Chunk c = parse(text);
    if (c.tokens.rebuild() != text) std::abort();
    auto n = static_cast<TokenIndex>(c.tokens.tokens.size());
    std::uint32_t offset = 0;
    for (TokenIndex i = 0; i < n; ++i) {
        if (c.tokens.full_start(i) != offset) std::abort();
        offset = c.tokens.full_end(i);
    }
    if (offset != size) std::abort();
    auto inside = [&](TokenIndex first, TokenIndex last) {
        if (first >= n || last >= n || first > last) std::abort();
        (void)c.text_of(first, last);
    };
    walk(
        c.tree, [&](StatId s) { inside(c.tree.stats[s].first, c.tree.stats[s].last); },
        [&](ExprId e) { inside(c.tree.exprs[e].first, c.tree.exprs[e].last); });
    for (auto& e : c.errors) (void)e.text();
    (void)global_function_definitions(c);
    (void)comment_texts(text);
    return 0;
}
