#pragma once
// The integration libraries built into the program (assets/lua), in load order. The engine
// loads each text as the Lua global named by its key; the node catalogue parses the same texts.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::scripting {

// A built-in library: its text is evaluated and the value stored as the global `name`.
struct BuiltinLibrary {
    std::string name;
    std::string text;
};

struct LibraryText {
    std::string_view key;
    std::string_view text;
};

// resolume, disguise, ma, doduza, pixera; the texts live as long as the program.
std::span<const LibraryText> builtin_library_texts();
// The same texts as ScriptEngineOptions::libraries takes them.
std::vector<BuiltinLibrary> builtin_libraries();

}  // namespace nv::scripting
