#pragma once
// Argument conversion shared by every native function of the script API. Each check raises a Lua
// error "<position>: bad argument #<n> to '<function>' (<reason>)" and returns plain values only: callers
// convert everything first, then build their C++ values once nothing can raise any more.
#include <cstddef>
#include <cstdint>
#include <lua.hpp>
#include <string_view>

namespace nv::scripting {

// A text argument; valid while the value stays in its stack slot.
struct TextArg {
    const char* data = nullptr;
    std::size_t size = 0;
    std::string_view view() const { return {data, size}; }
};

struct LuaArgs {
    lua_State* L;
    const char* function;

    // Raises "bad argument #arg to '<function>' (<reason>)".
    [[noreturn]] void fail(int arg, const char* reason) const;
    // The same with the reason on the top of the stack.
    [[noreturn]] void fail_with_top(int arg) const;

    // Absent or nil.
    bool absent(int arg) const { return lua_isnoneornil(L, arg); }
    // A string of valid UTF-8, or a number turned into its Lua text in place.
    TextArg text(int arg) const;
    std::uint8_t u8(int arg) const { return static_cast<std::uint8_t>(unsigned_in(arg, 255)); }
    std::uint16_t u16(int arg) const { return static_cast<std::uint16_t>(unsigned_in(arg, 65535)); }
    // A number, or a string Lua reads as one.
    lua_Number number(int arg) const;
    void table(int arg) const;
    // An element of a table argument, as an unsigned 8-bit value; the element is on the top.
    std::uint8_t u8_element(int arg, lua_Integer index) const;

private:
    lua_Integer unsigned_in(int arg, lua_Integer top) const;
};

// How a value fits an unsigned width, without raising: the value, or -1 when it is out of range,
// or -2 when it is no number at all.
lua_Integer unsigned_value(lua_State* L, int index, lua_Integer top);

// Raises the text on the top of the stack with the calling script's position in front
// ("[string \"cue_12.lua\"]:3: "), as luaL_error and Lua's own argument errors do: every refusal
// of the script API has that one shape.
[[noreturn]] void raise_at_caller(lua_State* L);

// Lua's type name with integers told apart: "integer" for a Lua integer, "number" for a float.
const char* lua_type_name(lua_State* L, int index);

}  // namespace nv::scripting
