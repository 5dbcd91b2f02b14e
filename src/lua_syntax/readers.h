#pragma once
// What the script engine and the node graph read of a script besides its tree.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lua_syntax/tree.h"

namespace nv::lua_syntax {

// Every comment of the text in order, as written ("--" or "--[[" markers included), each run of
// white space made one blank and no white space at either end. Lexical errors do not matter: the
// comments the tokenizer formed are listed.
std::vector<std::string> comment_texts(std::string_view text);

// A global function defined at the top level of a chunk: `function name()` (line of "function")
// or `name = function() end` with the function at the name's place in the value list (line of
// the name). Local, dotted and method definitions are not listed. In source order.
struct FunctionDefinition {
    std::string name;
    std::uint32_t line = 0;
    bool operator==(const FunctionDefinition&) const = default;
};
std::vector<FunctionDefinition> global_function_definitions(const Chunk& chunk);

}  // namespace nv::lua_syntax
