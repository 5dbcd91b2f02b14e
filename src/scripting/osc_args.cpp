#include "scripting/osc_args.h"

#include <cmath>
#include <limits>

#include "scripting/native_limits.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

// t.__osc with ordinary indexing; run protected, since an __index may fail.
int read_marker(lua_State* L) {
    lua_getfield(L, 1, "__osc");
    return 1;
}

int read_value(lua_State* L) {
    lua_getfield(L, 1, "value");
    lua_pushboolean(L, lua_toboolean(L, -1));
    return 1;
}

// Calls op(table) protected and leaves its one result on the top. A time limit passed inside is
// raised again at once.
bool protected_read(lua_State* L, int table, lua_CFunction op) {
    lua_pushcfunction(L, op);
    lua_pushvalue(L, table);
    const bool ok = lua_pcall(L, 1, 1, 0) == LUA_OK;
    if (!ok) check_time_limit(L);
    return ok;
}

}  // namespace

float nearest_float(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // Half a unit in the last place above float's largest value still rounds down to it.
    constexpr double round_limit = max + 0x1p103;
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(d) > max) {
        if (std::fabs(d) < round_limit) return static_cast<float>(std::copysign(max, d));
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
    }
    return static_cast<float>(d);
}

bool lua_to_osc_args(lua_State* L, int first, OscValues& out) {
    out.count = 0;
    const int last = lua_gettop(L);
    const int given = last >= first ? last - first + 1 : 0;
    if (given > kMaxOscArguments) {
        lua_pushfstring(L, "runtime error: too many OSC arguments (%d); the limit is %d", given, kMaxOscArguments);
        return false;
    }
    luaL_checkstack(L, 4, "too many OSC arguments");
    for (int i = first; i <= last; ++i) {
        OscValue v;
        switch (lua_type(L, i)) {
            case LUA_TBOOLEAN:
                v.integer = lua_toboolean(L, i) ? 1 : 0;
                break;
            case LUA_TNUMBER:
                if (lua_isinteger(L, i)) {
                    v.integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(lua_tointeger(L, i)));
                } else {
                    v.kind = OscValue::Kind::Float;
                    v.real = nearest_float(lua_tonumber(L, i));
                }
                break;
            case LUA_TSTRING:
                v.kind = OscValue::Kind::Text;
                v.text.data = lua_tolstring(L, i, &v.text.size);
                if (!valid_utf8_in_time(L, v.text.view())) {
                    lua_pushfstring(L, "OSC argument %d is not valid UTF-8 text", i - first + 1);
                    return false;
                }
                break;
            case LUA_TTABLE: {
                if (!protected_read(L, i, read_marker)) {
                    lua_pop(L, 1);
                    continue;
                }
                std::size_t n = 0;
                const char* marker = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
                const bool is_bool = marker != nullptr && std::string_view(marker, n) == "bool";
                lua_pop(L, 1);
                if (!is_bool) continue;
                if (!protected_read(L, i, read_value)) {
                    lua_pushfstring(L, "runtime error: %s", luaL_tolstring(L, -1, nullptr));
                    return false;
                }
                v.kind = lua_toboolean(L, -1) ? OscValue::Kind::True : OscValue::Kind::False;
                lua_pop(L, 1);
                break;
            }
            default:
                continue;  // nil, functions, userdata, threads
        }
        out.items[out.count++] = v;
    }
    return true;
}

std::vector<msg::OscArgument> osc_arguments(const OscValues& values) {
    std::vector<msg::OscArgument> out;
    out.reserve(static_cast<std::size_t>(values.count));
    for (int i = 0; i < values.count; ++i) {
        const OscValue& v = values.items[i];
        switch (v.kind) {
            case OscValue::Kind::Int:
                out.emplace_back(v.integer);
                break;
            case OscValue::Kind::Float:
                out.emplace_back(v.real);
                break;
            case OscValue::Kind::Text:
                out.emplace_back(std::string(v.text.view()));
                break;
            case OscValue::Kind::True:
                out.emplace_back(msg::OscTrue{});
                break;
            case OscValue::Kind::False:
                out.emplace_back(msg::OscFalse{});
                break;
        }
    }
    return out;
}

}  // namespace nv::scripting
