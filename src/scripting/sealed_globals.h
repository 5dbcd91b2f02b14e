#pragma once
// Every script runs in the one globals table, so a run that replaced math.floor, string's
// metatable or `string` itself would break every later run of every script. The globals the engine
// provides (base functions, the standard libraries, the script API, oscBool, the integration
// libraries, `user`) therefore live in a table of built-ins behind the globals' __index, which no
// assignment reaches; what scripts define themselves stays in the globals, shared on purpose.
// - A script may shadow a built-in name (wrap tostring, say) for the rest of its own run; the
//   shadow is dropped when the run ends. Built-in names cannot be removed.
// - The standard library tables are read-only views of the real ones.
// - A table the engine stores later (an integration library, `user`) is seen through a view: the
//   functions it had when stored cannot be replaced, while its other fields (a library's host and
//   port, or a field a script added) stay writable and shared, like a script's own globals.
// - The metatables of the views, of the globals and of strings are protected (__metatable), and
//   rawset refuses the views and treats the built-in names as an assignment does. The functions
//   behind the views check their arguments: a script can call the iterator pairs hands out.
struct lua_State;

namespace nv::scripting {

// Moves every global at `globals` into the built-ins and seals the globals; once, in a protected
// call, after the standard libraries are open.
void seal_globals(lua_State* L, int globals);
// Pops the value on top of the stack and stores it as the built-in global `name`.
void store_builtin(lua_State* L, const char* name);
// Drops the shadows of built-in names that the run just ended made; allocates nothing and
// raises nothing, so it needs no protected call.
void drop_shadows(lua_State* L);
// Makes the global `name` that a chunk of the engine defined a built-in (nothing when it is nil).
void adopt_builtin(lua_State* L, const char* name);

}  // namespace nv::scripting
