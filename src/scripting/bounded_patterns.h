#pragma once
// string.find, string.match, string.gmatch, string.gsub and string.rep that check the time limit
// as they loop: Lua's own run in C, where the instruction hook never fires, and a pattern such as
// ".-.-.-x" over a few kilobytes (or string.rep of an empty string) would hold the thread for
// minutes.
struct lua_State;

namespace nv::scripting {

// Replaces the five functions in the string table at `string_table`.
void install_bounded_patterns(lua_State* L, int string_table);

}  // namespace nv::scripting
