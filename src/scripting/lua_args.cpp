#include "scripting/lua_args.h"

#include "scripting/native_limits.h"

namespace nv::scripting {

namespace {

constexpr lua_Integer kOutOfRange = -1;
constexpr lua_Integer kNotANumber = -2;

// The unsigned value of the number on the top, or kOutOfRange.
lua_Integer unsigned_of_number(lua_State* L, int index, lua_Integer top) {
    if (lua_isinteger(L, index)) {
        const lua_Integer v = lua_tointeger(L, index);
        return v >= 0 && v <= top ? v : kOutOfRange;
    }
    const lua_Number d = lua_tonumber(L, index);
    // NaN fails both comparisons.
    if (d > -1.0 && d < static_cast<lua_Number>(top) + 1.0) return static_cast<lua_Integer>(d);
    return kOutOfRange;
}

}  // namespace

lua_Integer unsigned_value(lua_State* L, int index, lua_Integer top) {
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            return unsigned_of_number(L, index, top);
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            if (lua_stringtonumber(L, s) != n + 1) return kNotANumber;
            const lua_Integer v = unsigned_of_number(L, -1, top);
            lua_pop(L, 1);
            return v;
        }
        default:
            return kNotANumber;
    }
}

const char* lua_type_name(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNONE) return "nil";
    if (lua_isinteger(L, index)) return "integer";
    return luaL_typename(L, index);
}

void LuaArgs::fail(int arg, const char* reason) const {
    lua_pushstring(L, reason);
    fail_with_top(arg);
}

void raise_at_caller(lua_State* L) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

void LuaArgs::fail_with_top(int arg) const {
    lua_pushfstring(L, "bad argument #%d to '%s' (%s)", arg, function, lua_tostring(L, -1));
    raise_at_caller(L);
}

TextArg LuaArgs::text(int arg) const {
    const int type = lua_type(L, arg);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        lua_pushfstring(L, "text expected, got %s", lua_type(L, arg) == LUA_TNONE ? "no value" : luaL_typename(L, arg));
        fail_with_top(arg);
    }
    TextArg t;
    t.data = lua_tolstring(L, arg, &t.size);  // a number becomes its text in its own slot
    if (!valid_utf8_in_time(L, t.view())) fail(arg, "invalid UTF-8 text");
    return t;
}

lua_Integer LuaArgs::unsigned_in(int arg, lua_Integer top) const {
    const lua_Integer v = unsigned_value(L, arg, top);
    if (v >= 0) return v;
    if (v == kOutOfRange) {
        lua_pushvalue(L, arg);
        lua_pushfstring(L, "%s is out of range 0-%I", luaL_tolstring(L, -1, nullptr), top);
        fail_with_top(arg);
    }
    lua_pushfstring(L, "whole number 0-%I expected, got %s", top,
                    lua_type(L, arg) == LUA_TNONE ? "no value" : luaL_typename(L, arg));
    fail_with_top(arg);
}

lua_Number LuaArgs::number(int arg) const {
    int ok = 0;
    const lua_Number v = lua_tonumberx(L, arg, &ok);
    if (!ok) {
        lua_pushfstring(L, "number expected, got %s",
                        lua_type(L, arg) == LUA_TNONE ? "no value" : luaL_typename(L, arg));
        fail_with_top(arg);
    }
    return v;
}

void LuaArgs::table(int arg) const {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    lua_pushfstring(L, "table expected, got %s", lua_type(L, arg) == LUA_TNONE ? "no value" : luaL_typename(L, arg));
    fail_with_top(arg);
}

std::uint8_t LuaArgs::u8_element(int arg, lua_Integer index) const {
    const lua_Integer v = unsigned_value(L, -1, 255);
    if (v >= 0) return static_cast<std::uint8_t>(v);
    if (v == kOutOfRange)
        lua_pushfstring(L, "element %I: %s is out of range 0-255", index, luaL_tolstring(L, -1, nullptr));
    else
        lua_pushfstring(L, "element %I: whole number 0-255 expected, got %s", index, luaL_typename(L, -1));
    fail_with_top(arg);
}

}  // namespace nv::scripting
