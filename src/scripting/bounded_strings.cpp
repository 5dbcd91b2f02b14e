// str_upper, str_lower and str_reverse of Lua 5.4's lstrlib.c and utflen of its lutf8lib.c
// (Copyright (C) 1994-2022 Lua.org, PUC-Rio, MIT licence), with the same results and errors apart
// from one change: they count the bytes they walk and look at the run's time limit as they go.
#include "scripting/bounded_strings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string_view>

#include "scripting/native_limits.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

// The text at 1 mapped byte by byte (or reversed) into a new one.
template <typename Map>
int map_text(lua_State* L, Map map) {
    std::size_t l = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, l);
    WorkMeter meter(L);
    for (std::size_t from = 0; from < l; from += kWorkPerLook) {
        const std::size_t to = std::min(l, from + kWorkPerLook);
        for (std::size_t i = from; i < to; ++i) p[i] = map(s, l, i);
        meter.charge(to - from);
    }
    luaL_pushresultsize(&b, l);
    return 1;
}

int str_upper(lua_State* L) {
    return map_text(L, [](const char* s, std::size_t, std::size_t i) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    });
}

int str_lower(lua_State* L) {
    return map_text(L, [](const char* s, std::size_t, std::size_t i) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    });
}

int str_reverse(lua_State* L) {
    return map_text(L, [](const char* s, std::size_t l, std::size_t i) { return s[l - i - 1]; });
}

using utfint = unsigned int;
constexpr utfint kMaxUnicode = 0x10FFFFu;
constexpr utfint kMaxUtf = 0x7FFFFFFFu;

// The end of the character at s, or null for an invalid sequence; s ends in a '\0'.
const char* utf8_decode(const char* s, bool strict) {
    static const utfint limits[] = {~utfint{0}, 0x80, 0x800, 0x10000u, 0x200000u, 0x4000000u};
    unsigned int c = static_cast<unsigned char>(s[0]);
    utfint res = 0;
    if (c < 0x80) {
        res = c;
    } else {
        int count = 0;
        for (; c & 0x40; c <<= 1) {
            const unsigned int cc = static_cast<unsigned char>(s[++count]);
            if ((cc & 0xC0) != 0x80) return nullptr;
            res = (res << 6) | (cc & 0x3F);
        }
        res |= (static_cast<utfint>(c & 0x7F) << (count * 5));
        if (count > 5 || res > kMaxUtf || res < limits[count]) return nullptr;
        s += count;
    }
    if (strict && (res > kMaxUnicode || (0xD800u <= res && res <= 0xDFFFu))) return nullptr;
    return s + 1;
}

lua_Integer u_posrelat(lua_Integer pos, std::size_t len) {
    if (pos >= 0) return pos;
    if (0u - static_cast<std::size_t>(pos) > len) return 0;
    return static_cast<lua_Integer>(len) + pos + 1;
}

int utf8_len(lua_State* L) {
    lua_Integer n = 0;
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    lua_Integer posi = u_posrelat(luaL_optinteger(L, 2, 1), len);
    lua_Integer posj = u_posrelat(luaL_optinteger(L, 3, -1), len);
    const bool lax = lua_toboolean(L, 4);
    luaL_argcheck(L, 1 <= posi && --posi <= static_cast<lua_Integer>(len), 2, "initial position out of bounds");
    luaL_argcheck(L, --posj < static_cast<lua_Integer>(len), 3, "final position out of bounds");
    WorkMeter meter(L);
    while (posi <= posj) {
        const char* s1 = utf8_decode(s + posi, !lax);
        if (s1 == nullptr) {
            luaL_pushfail(L);
            lua_pushinteger(L, posi + 1);
            return 2;
        }
        meter.charge(static_cast<std::size_t>(s1 - (s + posi)));
        posi = s1 - s;
        n++;
    }
    lua_pushinteger(L, n);
    return 1;
}

// string.format hands Lua's own a piece of the format at a time, each piece at most kFormatBytes
// of the format and kFormatItems items and ending between items, and a long text for "%q" a piece
// of the text at a time; the pieces' results are joined. Lua's own messages stay as they were.
constexpr std::size_t kFormatBytes = 2048;
constexpr int kFormatItems = 16;
constexpr std::size_t kQuoteBytes = 4096;
// What Lua reads as an item's flags, width and precision.
constexpr const char* kItemChars = "-+ #0123456789.";

// The end of the item whose '%' is at p: its flags, width and precision, then its conversion.
std::size_t item_end(const char* f, std::size_t len, std::size_t p) {
    std::size_t q = p + 1;
    while (q < len && f[q] != '\0' && std::strchr(kItemChars, f[q]) != nullptr) ++q;
    return std::min(len, q + 1);
}

// Raises the error of Lua's format, called for the arguments from `first` on, as the whole call
// would have: an argument error for the argument's place in this call, Lua's own errors with
// the caller's position in front. Other errors (of a __tostring, the time limit) pass as they are.
[[noreturn]] void raise_piece_error(lua_State* L, int first) {
    check_time_limit(L);
    if (lua_type(L, -1) != LUA_TSTRING) lua_error(L);
    std::size_t n = 0;
    const char* text = lua_tolstring(L, -1, &n);
    const std::string_view message(text, n);
    constexpr std::string_view kArgument = "bad argument #";
    if (message.starts_with(kArgument) && message.ends_with(")")) {
        const std::size_t reason = message.find("' (");
        const int sub_arg = std::atoi(text + kArgument.size());
        if (reason != std::string_view::npos && sub_arg >= 2) {
            lua_pushlstring(L, text + reason + 3, n - reason - 4);
            luaL_argerror(L, sub_arg - 2 + first, lua_tostring(L, -1));
        }
    }
    for (std::string_view own :
         {"invalid conversion", "invalid format string", "specifier '%q'", "'__tostring' must return a string"}) {
        if (message.starts_with(own)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
            break;
        }
    }
    lua_error(L);
    __builtin_unreachable();
}

// Lua's format over `piece` with `count` arguments from `first`; its result on the top.
void format_piece(lua_State* L, std::string_view piece, int first, int count) {
    luaL_checkstack(L, count + 3, "too many arguments to format");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushlstring(L, piece.data(), piece.size());
    for (int i = 0; i < count; ++i) lua_pushvalue(L, first + i);
    if (lua_pcall(L, count + 1, 1, 0) != LUA_OK) raise_piece_error(L, first);
}

// The text at `arg` as "%q" gives it, into the buffer a piece at a time. A piece never ends
// between a control character and a digit, which Lua quotes differently from one without.
void add_quoted(lua_State* L, luaL_Buffer* b, int arg, WorkMeter& meter) {
    std::size_t n = 0;
    const char* s = lua_tolstring(L, arg, &n);
    luaL_addchar(b, '"');
    for (std::size_t at = 0, end = 0; at < n; at = end) {
        end = std::min(n, at + kQuoteBytes);
        if (end < n && std::iscntrl(static_cast<unsigned char>(s[end - 1])) &&
            std::isdigit(static_cast<unsigned char>(s[end])))
            ++end;
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushliteral(L, "%q");
        lua_pushlstring(L, s + at, end - at);
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) raise_piece_error(L, arg);
        // Without its quotes, added from the top as the buffer wants a value.
        std::size_t quoted = 0;
        const char* q = lua_tolstring(L, -1, &quoted);
        lua_pushlstring(L, q + 1, quoted - 2);
        lua_remove(L, -2);
        luaL_addvalue(b);
        meter.charge(quoted);
    }
    luaL_addchar(b, '"');
}

int str_format(lua_State* L) {
    std::size_t len = 0;
    const char* f = luaL_checklstring(L, 1, &len);
    const int top = lua_gettop(L);
    WorkMeter meter(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int arg = 2;  // the first argument of the piece
    for (std::size_t at = 0; at < len;) {
        std::size_t p = at;
        int items = 0;
        bool quote = false;  // the piece ends before a "%q" of a long text
        while (p < len && p - at < kFormatBytes && items < kFormatItems) {
            if (f[p] != '%') {
                ++p;
            } else if (p + 1 < len && f[p + 1] == '%') {
                p += 2;
            } else {
                const std::size_t end = item_end(f, len, p);
                const int of = arg + items;
                if (end - p == 2 && f[p + 1] == 'q' && of <= top && lua_type(L, of) == LUA_TSTRING &&
                    lua_rawlen(L, of) > kQuoteBytes) {
                    quote = true;
                    break;
                }
                ++items;
                p = end;
            }
        }
        if (at == 0 && p == len) {  // one piece: Lua's result as it is
            format_piece(L, {f, len}, arg, std::min(items, top - arg + 1));
            return 1;
        }
        if (p > at) {
            format_piece(L, {f + at, p - at}, arg, std::max(0, std::min(items, top - arg + 1)));
            meter.charge(p - at + lua_rawlen(L, -1));
            luaL_addvalue(&b);
        }
        arg += items;
        at = p;
        if (quote) {
            add_quoted(L, &b, arg, meter);
            ++arg;
            at += 2;
        }
    }
    luaL_pushresult(&b);
    return 1;
}

}  // namespace

void install_bounded_strings(lua_State* L, int string_table) {
    const luaL_Reg functions[] = {{"upper", str_upper}, {"lower", str_lower}, {"reverse", str_reverse}};
    for (const auto& f : functions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, string_table, f.name);
    }
    lua_getfield(L, string_table, "format");
    lua_pushcclosure(L, str_format, 1);
    lua_setfield(L, string_table, "format");
}

void install_bounded_utf8(lua_State* L, int utf8_table) {
    lua_pushcfunction(L, utf8_len);
    lua_setfield(L, utf8_table, "len");
}

}  // namespace nv::scripting
