// The looping functions of Lua 5.4's ltablib.c (Copyright (C) 1994-2022 Lua.org, PUC-Rio, MIT
// licence), with the same results and errors apart from two changes: each loop checks the run's
// time limit, and a length larger than any table is refused. Lua offers no way to interrupt its
// own C loops.
#include "scripting/bounded_tables.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <lua.hpp>

#include "scripting/lua_vm.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

constexpr int kRead = 1;
constexpr int kWrite = 2;
constexpr int kLength = 4;
// One array slot is a 16-byte Lua value.
constexpr std::size_t kSlotBytes = 16;
// table.move over more slots than the memory cap could ever hold only walks absent keys.
constexpr lua_Unsigned kMaxMoveCount = lua_Unsigned{1} << 22;

bool has_field(lua_State* L, const char* key, int n) {
    lua_pushstring(L, key);
    return lua_rawget(L, -n) != LUA_TNIL;
}

// A table, or a value whose metatable has what the function needs.
void check_table(lua_State* L, int arg, int what) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 1;
    if (lua_getmetatable(L, arg) && (!(what & kRead) || has_field(L, "__index", ++n)) &&
        (!(what & kWrite) || has_field(L, "__newindex", ++n)) && (!(what & kLength) || has_field(L, "__len", ++n))) {
        lua_pop(L, n);
        return;
    }
    luaL_checktype(L, arg, LUA_TTABLE);
}

// The length, refused when no table under the memory cap could be that long.
lua_Integer bounded_length(lua_State* L, int arg) {
    const lua_Integer n = luaL_len(L, arg);
    const auto most = static_cast<lua_Integer>(LuaVm::of(L)->memory_cap() / kSlotBytes);
    if (n > most) luaL_argerror(L, arg, "length larger than any table");
    return n;
}

lua_Integer table_length(lua_State* L, int arg, int what) {
    check_table(L, arg, what | kLength);
    return bounded_length(L, arg);
}

int insert(lua_State* L) {
    lua_Integer e = table_length(L, 1, kRead | kWrite);
    e = static_cast<lua_Integer>(static_cast<lua_Unsigned>(e) + 1u);
    lua_Integer pos;
    switch (lua_gettop(L)) {
        case 2:
            pos = e;
            break;
        case 3: {
            pos = luaL_checkinteger(L, 2);
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                          "position out of bounds");
            for (lua_Integer i = e; i > pos; i--) {
                check_time_limit(L);
                lua_geti(L, 1, i - 1);
                lua_seti(L, 1, i);
            }
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int remove(lua_State* L) {
    const lua_Integer size = table_length(L, 1, kRead | kWrite);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, pos);
    for (; pos < size; pos++) {
        check_time_limit(L);
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

int move(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
    check_table(L, 1, kRead);
    check_table(L, tt, kWrite);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        if (static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(f) >= kMaxMoveCount)
            return luaL_error(L, "table.move: too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                check_time_limit(L);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                check_time_limit(L);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        }
    }
    lua_pushvalue(L, tt);
    return 1;
}

void add_field(lua_State* L, luaL_Buffer* b, lua_Integer i) {
    lua_geti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1), i);
    luaL_addvalue(b);
}

int concat(lua_State* L) {
    luaL_Buffer b;
    lua_Integer last = table_length(L, 1, kRead);
    std::size_t lsep = 0;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        check_time_limit(L);
        add_field(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    if (i == last) add_field(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

int unpack(lua_State* L) {
    lua_Integer i = luaL_optinteger(L, 2, 1);
    const lua_Integer e = lua_isnoneornil(L, 3) ? bounded_length(L, 1) : luaL_checkinteger(L, 3);
    if (i > e) return 0;
    lua_Unsigned n = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);
    if (n >= static_cast<unsigned int>(INT_MAX) || !lua_checkstack(L, static_cast<int>(++n)))
        return luaL_error(L, "too many results to unpack");
    for (; i < e; i++) {
        check_time_limit(L);
        lua_geti(L, 1, i);
    }
    lua_geti(L, 1, e);
    return static_cast<int>(n);
}

// table.pack: a call may pass as many values as the stack holds.
int pack(lua_State* L) {
    const int n = lua_gettop(L);
    lua_createtable(L, n, 1);
    for (int i = n; i >= 1; --i) {
        check_time_limit(L);
        lua_pushvalue(L, i);
        lua_seti(L, -2, i);
    }
    lua_pushinteger(L, n);
    lua_setfield(L, -2, "n");
    return 1;
}

// Quicksort as Lua's, from Sedgewick's "Algorithms in MODULA-3".
using Index = unsigned int;
constexpr Index kRandomLimit = 100u;

unsigned int randomize_pivot() {
    const std::clock_t c = std::clock();
    const std::time_t t = std::time(nullptr);
    unsigned int buffer[(sizeof c + sizeof t) / sizeof(unsigned int)];
    std::memcpy(buffer, &c, sizeof c);
    std::memcpy(reinterpret_cast<char*>(buffer) + sizeof c, &t, sizeof t);
    unsigned int rnd = 0;
    for (unsigned int word : buffer) rnd += word;
    return rnd;
}

void set2(lua_State* L, Index i, Index j) {
    lua_seti(L, 1, i);
    lua_seti(L, 1, j);
}

bool sort_less(lua_State* L, int a, int b) {
    if (lua_isnil(L, 2)) return lua_compare(L, a, b, LUA_OPLT) != 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    const bool less = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return less;
}

// The pivot P is on the top; a[lo] <= P == a[up - 1] <= a[up]. Returns where P ends up.
Index partition(lua_State* L, Index lo, Index up) {
    Index i = lo;
    Index j = up - 1;
    for (;;) {
        while (lua_geti(L, 1, ++i), sort_less(L, -1, -2)) {
            check_time_limit(L);
            if (i == up - 1) luaL_error(L, "invalid order function for sorting");
            lua_pop(L, 1);
        }
        while (lua_geti(L, 1, --j), sort_less(L, -3, -1)) {
            check_time_limit(L);
            if (j < i) luaL_error(L, "invalid order function for sorting");
            lua_pop(L, 1);
        }
        if (j < i) {
            lua_pop(L, 1);
            set2(L, up - 1, i);
            return i;
        }
        check_time_limit(L);
        set2(L, i, j);
    }
}

Index choose_pivot(Index lo, Index up, unsigned int rnd) {
    const Index r4 = (up - lo) / 4;
    return rnd % (r4 * 2) + (lo + r4);
}

void sort_range(lua_State* L, Index lo, Index up, unsigned int rnd) {
    while (lo < up) {
        check_time_limit(L);
        lua_geti(L, 1, lo);
        lua_geti(L, 1, up);
        if (sort_less(L, -1, -2))
            set2(L, lo, up);
        else
            lua_pop(L, 2);
        if (up - lo == 1) break;
        Index p = (up - lo < kRandomLimit || rnd == 0) ? (lo + up) / 2 : choose_pivot(lo, up, rnd);
        lua_geti(L, 1, p);
        lua_geti(L, 1, lo);
        if (sort_less(L, -2, -1)) {
            set2(L, p, lo);
        } else {
            lua_pop(L, 1);
            lua_geti(L, 1, up);
            if (sort_less(L, -1, -2))
                set2(L, p, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2) break;
        lua_geti(L, 1, p);
        lua_pushvalue(L, -1);
        lua_geti(L, 1, up - 1);
        set2(L, p, up - 1);
        p = partition(L, lo, up);
        Index n;
        if (p - lo < up - p) {
            sort_range(L, lo, p - 1, rnd);
            n = p - lo;
            lo = p + 1;
        } else {
            sort_range(L, p + 1, up, rnd);
            n = up - p;
            up = p - 1;
        }
        if ((up - lo) / 128 > n) rnd = randomize_pivot();
    }
}

int sort(lua_State* L) {
    const lua_Integer n = table_length(L, 1, kRead | kWrite);
    if (n > 1) {
        luaL_argcheck(L, n < INT_MAX, 1, "array too big");
        if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_settop(L, 2);
        sort_range(L, 1, static_cast<Index>(n), 0);
    }
    return 0;
}

}  // namespace

void install_bounded_tables(lua_State* L, int table_library) {
    const luaL_Reg functions[] = {{"insert", insert}, {"remove", remove}, {"move", move}, {"concat", concat},
                                  {"unpack", unpack}, {"sort", sort},     {"pack", pack}};
    for (const auto& f : functions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, table_library, f.name);
    }
}

}  // namespace nv::scripting
