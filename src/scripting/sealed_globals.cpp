#include "scripting/sealed_globals.h"

#include <lua.hpp>

namespace nv::scripting {

namespace {

// Registry keys: the built-ins, and the built-in names that the run in progress shadows.
const char kBuiltinsKey = 0;
const char kShadowsKey = 0;

const char* key_text(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "?";
}

// The table a view shows: the __index of its metatable.
void push_target(lua_State* L, int view) {
    lua_getmetatable(L, view);
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

int write_read_only(lua_State* L);
int write_library(lua_State* L);

bool is_view(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return false;
    lua_pushliteral(L, "__newindex");
    lua_rawget(L, -2);
    const lua_CFunction writer = lua_tocfunction(L, -1);
    lua_pop(L, 2);
    return writer == write_read_only || writer == write_library;
}

// The iterator that pairs hands out is a plain function a script may call with anything.
void check_view(lua_State* L, int index) {
    if (!is_view(L, index)) luaL_typeerror(L, index, "library");
}

// __newindex of a standard library's view: (view, key, value).
int write_read_only(lua_State* L) { return luaL_error(L, "cannot change '%s' of a built-in library", key_text(L, 2)); }

// __newindex of a stored table's view: (view, key, value). The functions the table had when the
// engine stored it (upvalue 1, a set of their keys) stay; other fields, a function a script added
// among them, are written through and stay writable for later runs. A name the table only
// inherits (`user` reads the globals through) is not its own to shadow.
int write_library(lua_State* L) {
    lua_settop(L, 3);
    check_view(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL)
        return luaL_error(L, "cannot change the library function '%s'", key_text(L, 2));
    lua_pop(L, 1);
    push_target(L, 1);
    lua_pushvalue(L, 2);
    const int own = lua_rawget(L, 4);
    lua_pop(L, 1);
    if (own == LUA_TNIL) {
        lua_pushvalue(L, 2);
        if (lua_gettable(L, 4) != LUA_TNIL)
            return luaL_error(L, "cannot shadow the global '%s' in a library", key_text(L, 2));
        lua_pop(L, 1);
    }
    lua_insert(L, 2);
    lua_rawset(L, 2);
    return 0;
}

// globals[key] = value for a key with no entry in the globals, at 1, 2 and 3. A built-in name is
// shadowed for the rest of the run only (so a script may wrap tostring for its own print), and
// cannot be removed.
int write_absent_global(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBuiltinsKey);
    lua_pushvalue(L, 2);
    const bool builtin = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    if (builtin) {
        if (lua_isnil(L, 3)) return luaL_error(L, "cannot remove the built-in global '%s'", key_text(L, 2));
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kShadowsKey);
        lua_pushvalue(L, 2);
        lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
    lua_rawset(L, 1);
    return 0;
}

// __newindex of the globals.
int write_global(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 3);
    return write_absent_global(L);
}

// Iteration over a view walks its target without handing the target out. A key the target does
// not hold (nor held during the walk) is refused by lua_next itself with a Lua error.
int view_next(lua_State* L) {
    check_view(L, 1);
    lua_settop(L, 2);
    push_target(L, 1);
    lua_insert(L, 2);
    if (lua_next(L, 2) == 0) {
        lua_pushnil(L);
        return 1;
    }
    return 2;
}

int view_pairs(lua_State* L) {
    check_view(L, 1);
    lua_pushcfunction(L, view_next);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// A protected metatable that reads from the table at `index` and writes through the function on
// the top, which it pops.
void push_sealed_metatable(lua_State* L, int index, bool iterable) {
    index = lua_absindex(L, index);
    lua_createtable(L, 0, 4);
    lua_insert(L, -2);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, index);
    lua_setfield(L, -2, "__index");
    if (iterable) {
        lua_pushcfunction(L, view_pairs);
        lua_setfield(L, -2, "__pairs");
    }
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
}

// The keys of the functions in the table at `index`, as a set.
void push_function_keys(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            lua_pushvalue(L, -2);
            lua_pushboolean(L, 1);
            lua_rawset(L, -5);
        }
        lua_pop(L, 1);
    }
}

enum class ViewKind { ReadOnly, Library };

// Replaces the table at `index` with a view of it.
void replace_with_view(lua_State* L, int index, ViewKind kind) {
    index = lua_absindex(L, index);
    lua_createtable(L, 0, 0);
    if (kind == ViewKind::ReadOnly) {
        lua_pushcfunction(L, write_read_only);
    } else {
        push_function_keys(L, index);
        lua_pushcclosure(L, write_library, 1);
    }
    push_sealed_metatable(L, index, true);
    lua_setmetatable(L, -2);
    lua_replace(L, index);
}

// The base rawset, refusing the views and the built-in names in the globals.
int sealed_rawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    if (is_view(L, 1)) return luaL_error(L, "rawset: cannot change a built-in library");
    lua_pushglobaltable(L);
    const bool globals = lua_rawequal(L, 1, -1);
    lua_pop(L, 1);
    if (globals) {
        lua_pushvalue(L, 2);
        const bool present = lua_rawget(L, 1) != LUA_TNIL;
        lua_pop(L, 1);
        if (!present) {
            write_absent_global(L);
            lua_settop(L, 1);
            return 1;
        }
    }
    lua_rawset(L, 1);
    return 1;
}

}  // namespace

void seal_globals(lua_State* L, int globals) {
    globals = lua_absindex(L, globals);
    lua_createtable(L, 0, 64);
    const int builtins = lua_gettop(L);
    // Clearing fields during a traversal is allowed.
    lua_pushnil(L);
    while (lua_next(L, globals) != 0) {
        if (lua_type(L, -1) == LUA_TTABLE && !lua_rawequal(L, -1, globals))
            replace_with_view(L, -1, ViewKind::ReadOnly);
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, builtins);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, globals);
    }
    lua_pushcfunction(L, sealed_rawset);
    lua_setfield(L, builtins, "rawset");
    lua_pushvalue(L, builtins);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBuiltinsKey);
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kShadowsKey);
    // Lua names a function in its messages ("bad argument #1 to 'setmetatable'") by finding it
    // in the loaded modules, where the globals' entry must now be the built-ins.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, builtins);
    lua_setfield(L, -2, LUA_GNAME);
    lua_pop(L, 1);

    // Strings keep their metatable, whose __index is the real string table, out of reach.
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);

    lua_pushcfunction(L, write_global);
    push_sealed_metatable(L, builtins, false);
    lua_setmetatable(L, globals);
    lua_pop(L, 1);
}

void store_builtin(lua_State* L, const char* name) {
    if (lua_type(L, -1) == LUA_TTABLE && !is_view(L, -1)) replace_with_view(L, -1, ViewKind::Library);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kBuiltinsKey);
    lua_insert(L, -2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    // A script's global of that name would hide it.
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void adopt_builtin(lua_State* L, const char* name) {
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    const int type = lua_rawget(L, -2);
    lua_remove(L, -2);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return;
    }
    store_builtin(L, name);
}

void drop_shadows(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kShadowsKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        return;
    }
    const auto count = static_cast<lua_Integer>(lua_rawlen(L, -1));
    if (count > 0) {
        lua_pushglobaltable(L);
        for (lua_Integer i = count; i >= 1; --i) {
            lua_rawgeti(L, -2, i);
            lua_pushvalue(L, -1);
            if (lua_rawget(L, -3) != LUA_TNIL) {  // the script may have dropped it itself
                lua_pop(L, 1);
                lua_pushnil(L);
                lua_rawset(L, -3);
            } else {
                lua_pop(L, 2);
            }
            lua_pushnil(L);
            lua_rawseti(L, -3, i);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace nv::scripting
