#include "scripting/native_limits.h"

#include <lua.hpp>

#include "scripting/script_print.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

void WorkMeter::charge(std::size_t units) {
    if (passed(units)) check_time_limit(L_);
}

bool WorkMeter::passed(std::size_t units) {
    work_ += units;
    if (work_ < kWorkPerLook) return false;
    work_ = 0;
    return time_limit_passed(L_);
}

void* scratch_at(lua_State* L, int slot, std::size_t count, std::size_t size) {
    slot = lua_absindex(L, slot);
    if (size != 0 && count > (static_cast<std::size_t>(-1) >> 1) / size) luaL_error(L, "not enough memory");
    const std::size_t bytes = count * size;
    if (lua_type(L, slot) == LUA_TUSERDATA && lua_rawlen(L, slot) >= bytes) return lua_touserdata(L, slot);
    // Dropped first, so that the collection a full cap runs can free it for the new one.
    lua_pushnil(L);
    lua_replace(L, slot);
    void* p = lua_newuserdatauv(L, bytes, 0);
    lua_replace(L, slot);
    return p;
}

std::size_t piece_end(std::string_view text, std::size_t at, std::size_t size) {
    std::size_t end = text.size() - at > size ? at + size : text.size();
    for (int n = 0; n < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++n) ++end;
    return end;
}

bool valid_utf8_in_time(lua_State* L, std::string_view text) {
    WorkMeter meter(L);
    for (std::size_t at = 0, end = 0; at < text.size(); at = end) {
        end = piece_end(text, at, kWorkPerLook);
        if (!is_valid_utf8(text.substr(at, end - at))) return false;
        meter.charge(end - at);
    }
    return true;
}

}  // namespace nv::scripting
