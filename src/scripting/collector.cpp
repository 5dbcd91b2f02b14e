// collectgarbage as Lua 5.4's lbaselib.c has it (Copyright (C) 1994-2022 Lua.org, PUC-Rio, MIT
// licence), with the same results and errors, apart from two additions: a long invalid option is
// cut short in its message, and it notes a run that sets the generational mode's parameters.
// Those can only be put back by entering that mode, which costs a full collection, so that is
// done only after such a run. A wrapper around Lua's own function would name neither the
// function nor the script's line in its argument errors.
#include "scripting/collector.h"

#include <cstring>
#include <lua.hpp>

#include "scripting/run_state.h"

namespace nv::scripting {

namespace {

// Lua 5.4's own collector settings (lgc.h).
constexpr int kPause = 200;
constexpr int kStepMul = 100;
constexpr int kStepSize = 13;
constexpr int kMinorMul = 20;
constexpr int kMajorMul = 100;

int push_mode(lua_State* L, int previous) {
    if (previous == -1)
        luaL_pushfail(L);
    else
        lua_pushstring(L, previous == LUA_GCINC ? "incremental" : "generational");
    return 1;
}

int optional_int(lua_State* L, int arg) { return static_cast<int>(luaL_optinteger(L, arg, 0)); }

// luaL_checkoption, with a long option cut short in its message: Lua's copies the whole text
// three times, which for a text near the memory cap takes longer than a run may.
int check_option(lua_State* L, int arg, const char* def, const char* const list[]) {
    constexpr std::size_t kShown = 40;
    const char* name = luaL_optstring(L, arg, def);
    for (int i = 0; list[i] != nullptr; ++i)
        if (std::strcmp(list[i], name) == 0) return i;
    if (strnlen(name, kShown + 1) <= kShown)
        return luaL_argerror(L, arg, lua_pushfstring(L, "invalid option '%s'", name));
    lua_pushlstring(L, name, kShown);
    return luaL_argerror(L, arg, lua_pushfstring(L, "invalid option '%s...'", lua_tostring(L, -1)));
}

int collectgarbage(lua_State* L) {
    static const char* const options[] = {"stop",       "restart",   "collect",      "count",       "step", "setpause",
                                          "setstepmul", "isrunning", "generational", "incremental", nullptr};
    static const int codes[] = {LUA_GCSTOP,     LUA_GCRESTART,    LUA_GCCOLLECT,   LUA_GCCOUNT, LUA_GCSTEP,
                                LUA_GCSETPAUSE, LUA_GCSETSTEPMUL, LUA_GCISRUNNING, LUA_GCGEN,   LUA_GCINC};
    const int option = codes[check_option(L, 1, "collect", options)];
    switch (option) {
        case LUA_GCCOUNT: {
            const int kilobytes = lua_gc(L, option);
            const int bytes = lua_gc(L, LUA_GCCOUNTB);
            if (kilobytes == -1) break;
            lua_pushnumber(L, static_cast<lua_Number>(kilobytes) + static_cast<lua_Number>(bytes) / 1024);
            return 1;
        }
        case LUA_GCSTEP: {
            const int result = lua_gc(L, option, optional_int(L, 2));
            if (result == -1) break;
            lua_pushboolean(L, result);
            return 1;
        }
        case LUA_GCSETPAUSE:
        case LUA_GCSETSTEPMUL: {
            const int previous = lua_gc(L, option, optional_int(L, 2));
            if (previous == -1) break;
            lua_pushinteger(L, previous);
            return 1;
        }
        case LUA_GCISRUNNING: {
            const int result = lua_gc(L, option);
            if (result == -1) break;
            lua_pushboolean(L, result);
            return 1;
        }
        case LUA_GCGEN: {
            const int minor = optional_int(L, 2);
            const int major = optional_int(L, 3);
            if (minor != 0 || major != 0) current_run().generational_tuned = true;
            return push_mode(L, lua_gc(L, option, minor, major));
        }
        case LUA_GCINC: {
            const int pause = optional_int(L, 2);
            const int stepmul = optional_int(L, 3);
            const int stepsize = optional_int(L, 4);
            return push_mode(L, lua_gc(L, option, pause, stepmul, stepsize));
        }
        default: {
            const int result = lua_gc(L, option);
            if (result == -1) break;
            lua_pushinteger(L, result);
            return 1;
        }
    }
    luaL_pushfail(L);
    return 1;
}

}  // namespace

void install_collector(lua_State* L, int globals) {
    lua_pushcfunction(L, collectgarbage);
    lua_setfield(L, globals, "collectgarbage");
}

void restore_collector(lua_State* L, bool generational_tuned) {
    if (lua_gc(L, LUA_GCISRUNNING) == 0) lua_gc(L, LUA_GCRESTART);
    if (generational_tuned) lua_gc(L, LUA_GCGEN, kMinorMul, kMajorMul);
    lua_gc(L, LUA_GCINC, kPause, kStepMul, kStepSize);
}

}  // namespace nv::scripting
