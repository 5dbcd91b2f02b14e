#pragma once
// The garbage collector is the state's, shared by every run: a script that stopped it, switched
// it to the generational mode or tuned it would change every later run of every script. Each run
// therefore starts with the collector as Lua sets it up (running, incremental, Lua's own
// parameters), and collectgarbage notes a run that sets the generational mode's parameters.
struct lua_State;

namespace nv::scripting {

// Replaces collectgarbage in the base library's table at `globals`.
void install_collector(lua_State* L, int globals);
// Puts the collector back as Lua sets it up; once the outermost run has ended. Raises nothing.
void restore_collector(lua_State* L, bool generational_tuned);

}  // namespace nv::scripting
