#pragma once
// string.upper, string.lower, string.reverse and utf8.len that check the time limit as they go:
// Lua's own walk a whole text in C, where the instruction hook never fires, and a text near the
// memory cap takes them tens of milliseconds.
struct lua_State;

namespace nv::scripting {

// Replaces the three functions in the string table at `string_table`.
void install_bounded_strings(lua_State* L, int string_table);
// Replaces len in the utf8 table at `utf8_table`.
void install_bounded_utf8(lua_State* L, int utf8_table);

}  // namespace nv::scripting
