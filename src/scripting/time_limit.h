#pragma once
// The time limit's check, for native code that loops without running VM instructions.
struct lua_State;

namespace nv::scripting {

// Raises the time-limit error (a Lua error) when the run on this thread has passed its limit.
void check_time_limit(lua_State* L);
// The same test without raising, for native loops that must leave their C++ frames first; once it
// says true, check_time_limit raises. Cheap until the run's deadline has passed.
bool time_limit_passed(lua_State* L);
// Raises the time-limit error of the run on this thread.
int raise_time_limit(lua_State* L);

}  // namespace nv::scripting
