// Everything a cue script can reach, called with every kind of value a script can hold, in an
// engine set up as the program's (the script API, the integration libraries, an extensions.lua):
// each call ends in values or a Lua error, never in a crash. Outputs go to channels the test holds.
//
// The walk starts at the built-in globals and goes through every table it meets (the library
// views through their own pairs), the string methods, and every function a call hands back (the
// iterators of pairs, ipairs and string.gmatch, what coroutine.wrap and load make, ...), each kind
// of function once. Every function is called with no argument, with each value, each pair of
// values and each triple whose first two come from a smaller set of partners, and inside a
// coroutine with each value and each pair led by a partner. Each call is a run of its own under
// the cue time limit, as a cue would make it; a call that passes the limit ends in the time-limit
// error, which is a Lua error too. No function is skipped: none of them blocks or ends the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <lua.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

using namespace std::chrono_literals;

// The partners of each value in the calls with three arguments: one of each kind.
const std::set<std::string> kPartners = {"nil", "1", "maxinteger", "nan", "\"x\"", "{}", "math", "function", "thread"};

// Called with (sink, kind_of, names); gives the walker, called with (1) to walk the globals and
// name its values, and with (2, f, n, a, b, c) to call function f with n of the values a, b, c
// (3: the same inside a coroutine).
constexpr const char* kWalker = R"lua(
local sink, kind_of, names = ...
local pcall, type, pairs, next, tostring, pack, concat = pcall, type, pairs, next, tostring, table.pack, table.concat
local setmetatable, create, resume, yield, running = setmetatable, coroutine.create, coroutine.resume, coroutine.yield, coroutine.running
local status = coroutine.status
local G, math_view, resolume, print, collect, oscBool = _G, math, resolume, print, collectgarbage, oscBool
local huge, maxi, mini = math.huge, math.maxinteger, math.mininteger

local funcs, paths, known, kinds, walked = {}, {}, {}, {}, {}

-- A function found by walking is new when it is another value; one a call gave back, when it is
-- another kind (native function, or Lua function's definition): pairs gives a fresh closure each time.
local function add(f, path, by_kind)
    local kind = kind_of(f)
    if known[f] or (by_kind and kinds[kind]) then return end
    known[f], kinds[kind] = true, true
    funcs[#funcs + 1], paths[#paths + 1] = f, path
    sink("function", path)
end

local function walk(v, path, depth)
    local t = type(v)
    if t == "function" then
        add(v, path, false)
    elseif t == "table" and not walked[v] and depth < 4 then
        walked[v] = true
        for k, x in pairs(v) do walk(x, path .. "." .. tostring(k), depth + 1) end
    elseif t == "userdata" then
        sink("userdata", path)
    end
end

local function identity(...) return ... end

-- Every kind of value a script can hold (it holds no userdata: the walk would say so). The
-- tables and threads are made afresh for each call, which may change them.
local value_names = {"nil", "true", "0", "1", "-1", "3", "maxinteger", "mininteger", "0.5", "1e308",
                     "inf", "-inf", "nan", '""', '"x"', '"%"', '"10"', "{}", "{1, 2, 3}", "{__index = print}",
                     "math", "resolume", "_G", "function", "collectgarbage", "thread", "dead thread",
                     "main thread", "oscBool(true)", '"\\xff"', '"a\\0b"', '"0x10"', "2^63", "1e15"
}

local function values()
    local dead = create(identity)
    resume(dead)
    return pack(nil, true, 0, 1, -1, 3, maxi, mini, 0.5, 1e308,
                huge, -huge, 0 / 0, "", "x", "%", "10", {}, {1, 2, 3}, setmetatable({}, {__index = print}),
                math_view, resolume, G, identity, collect, create(function(...) yield(...) return ... end), dead,
                running(), oscBool(true), "\xff", "a\0b", "0x10", 2^63, 1e15)
end

local function label(fi, n, args, i)
    local shown = {}
    for j = 1, n do shown[j] = value_names[args[j]] end
    return paths[fi] .. "(" .. concat(shown, ", ") .. ")[" .. i .. "]"
end

local function call_with(f, n, v, a, b, c)
    if n == 0 then return pack(pcall(f))
    elseif n == 1 then return pack(pcall(f, v[a]))
    elseif n == 2 then return pack(pcall(f, v[a], v[b])) end
    return pack(pcall(f, v[a], v[b], v[c]))
end

local function call(inside, fi, n, a, b, c)
    local v, f = values(), funcs[fi]
    local r
    if inside then
        -- In a coroutine of its own: a function that yields leaves it suspended.
        local co = create(call_with)
        local ok, made = resume(co, f, n, v, a, b, c)
        if not ok then sink("strange", paths[fi] .. ": the coroutine failed: " .. tostring(made)) end
        if status(co) ~= "dead" then return end
        r = made
    else
        r = call_with(f, n, v, a, b, c)
    end
    if type(r[1]) ~= "boolean" then sink("strange", paths[fi] .. ": pcall gave " .. type(r[1])) end
    -- An error value is looked at as a result is.
    for i = 2, r.n do
        local x = r[i]
        if type(x) == "function" then
            if not known[x] and not kinds[kind_of(x)] then add(x, label(fi, n, {a, b, c}, i - 1), true) end
        elseif type(x) == "table" then
            local k, y = next(x)
            while k ~= nil do
                if type(y) == "function" and not known[y] and not kinds[kind_of(y)] then
                    add(y, label(fi, n, {a, b, c}, i - 1) .. "." .. tostring(k), true)
                end
                k, y = next(x, k)
            end
        elseif type(x) == "userdata" then
            sink("userdata", label(fi, n, {a, b, c}, i - 1))
        end
    end
end

return function(op, ...)
    if op == 1 then
        if values().n ~= #value_names then sink("strange", "values and their names differ") end
        for i = 1, #value_names do sink("value", value_names[i]) end
        for i = 1, #names do walk(G[names[i]], names[i], 0) end
        walk(G, "_G", 0)
        -- The string methods are the string library's functions, reached through ("").
        for k in pairs(string) do walk(("")[k], '("").' .. k, 0) end
    else
        call(op == 3, ...)
    end
end
)lua";

struct Report {
    std::vector<std::string> functions;
    std::vector<std::string> values;
    std::vector<std::string> other;
};

int sink(lua_State* L) {
    auto* report = static_cast<Report*>(lua_touserdata(L, lua_upvalueindex(1)));
    const std::string what = luaL_checkstring(L, 1);
    const std::string text = luaL_checkstring(L, 2);
    if (what == "function")
        report->functions.push_back(text);
    else if (what == "value")
        report->values.push_back(text);
    else
        report->other.push_back(what + " " + text);
    return 0;
}

// A native function by its C function; a Lua function by where it is defined.
int kind_of(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1)) {
        lua_pushfstring(L, "C %p", reinterpret_cast<void*>(lua_tocfunction(L, 1)));
        return 1;
    }
    lua_Debug ar;
    lua_pushvalue(L, 1);
    lua_getinfo(L, ">S", &ar);
    lua_pushfstring(L, "Lua %s:%d", ar.source, ar.linedefined);
    return 1;
}

// The walker's set-up, in a protected call: (report) → the walker on the top.
int load_walker(lua_State* L) {
    auto* report = static_cast<Report*>(lua_touserdata(L, 1));
    if (luaL_loadbufferx(L, kWalker, std::strlen(kWalker), "=walker", "t") != LUA_OK) return lua_error(L);
    lua_pushlightuserdata(L, report);
    lua_pushcclosure(L, sink, 1);
    lua_pushcfunction(L, kind_of);
    // The built-in globals' names: the sandbox keeps the built-ins as the loaded modules' "_G",
    // where Lua looks up a function's name for its messages.
    lua_newtable(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, LUA_GNAME);
    lua_Integer n = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) continue;
        lua_pushvalue(L, -1);
        lua_rawseti(L, -5, ++n);
    }
    lua_pop(L, 2);
    lua_call(L, 3, 1);
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    return 1;
}

struct Reach : OutputFakes {
    Reach() : OutputFakes(256, 256) {
        f.outputs = std::move(outputs);
        f.use_script_api = true;
        f.load_builtin_libraries = true;
        std::filesystem::create_directories(f.config.path() / "scripts");
        nv::test::write_file(f.config.path() / "scripts" / "extensions.lua",
                             "count = 0\n"
                             "function bump(n) count = count + (n or 1) return count end\n"
                             "helpers = {twice = function(x) return x * 2 end}\n");
        f.start();
        // print's lines would pile up in the fixture.
        f.engine->set_console_listener([](const std::string&) {});
    }

    LuaVm& vm() { return *f.engine->core().vm; }

    FunctionRef walker() {
        auto guard = vm().lock();
        lua_State* L = vm().state();
        lua_pushcfunction(L, load_walker);
        lua_pushlightuserdata(L, &report);
        FunctionRef ref;
        if (lua_pcall(L, 1, 1, 0) == LUA_OK)
            ref.ref = static_cast<int>(lua_tointeger(L, -1));
        else
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
        return ref;
    }

    void drain() {
        while (network.try_recv()) {
        }
        while (midi.try_recv()) {
        }
    }

    EngineFixture f{false};
    Report report;
};

bool has_prefix(const std::vector<std::string>& paths, const std::string& prefix) {
    for (const auto& p : paths)
        if (p.starts_with(prefix)) return true;
    return false;
}

TEST(SandboxReach, EveryFunctionAScriptCanReachEndsInValuesOrALuaError) {
    Reach r;
    const FunctionRef walker = r.walker();
    ASSERT_TRUE(walker.valid());
    const ScriptContext cue = context_for(1);
    ASSERT_TRUE(r.vm().run(walker, cue, std::vector<LuaArg>{std::int64_t{1}}, 10s));
    ASSERT_GT(r.report.functions.size(), 150u);
    const auto walked = r.report.functions.size();

    const auto& names = r.report.values;
    const auto values = static_cast<std::int64_t>(names.size());
    ASSERT_GT(values, 20);
    std::vector<std::int64_t> partners;
    for (std::int64_t v = 1; v <= values; ++v)
        if (kPartners.contains(names[static_cast<std::size_t>(v - 1)])) partners.push_back(v);
    ASSERT_EQ(partners.size(), kPartners.size());
    std::vector<std::string> failures;
    std::size_t calls = 0;
    enum Where : std::int64_t { OnTheMainState = 2, InACoroutine = 3 };
    auto call = [&](std::size_t fi, std::vector<std::int64_t> picks, Where where = OnTheMainState) {
        std::vector<LuaArg> args{std::int64_t{where}, static_cast<std::int64_t>(fi + 1),
                                 static_cast<std::int64_t>(picks.size())};
        for (auto p : picks) args.emplace_back(p);
        const auto ran = r.vm().run(walker, cue, args);
        if (!ran && ran.error().find("stopped: ran longer than") == std::string::npos &&
            ran.error().find("not enough memory") == std::string::npos) {
            std::string shown = (where == InACoroutine ? "in a coroutine: " : "") + r.report.functions[fi] + "(";
            for (std::size_t i = 0; i < picks.size(); ++i)
                shown += (i ? ", " : "") + names[static_cast<std::size_t>(picks[i] - 1)];
            failures.push_back(shown + "): " + ran.error());
        }
        if (++calls % 128 == 0) r.drain();
    };
    // The list grows while it is worked through: what a call gives back is called in turn.
    for (std::size_t fi = 0; fi < r.report.functions.size(); ++fi) {
        call(fi, {});
        for (std::int64_t a = 1; a <= values; ++a) call(fi, {a});
        for (std::int64_t a = 1; a <= values; ++a)
            for (std::int64_t b = 1; b <= values; ++b) call(fi, {a, b});
        for (std::int64_t a : partners)
            for (std::int64_t b : partners)
                for (std::int64_t c = 1; c <= values; ++c) call(fi, {a, b, c});
        // A coroutine's state is another lua_State, one that may yield.
        for (std::int64_t a = 1; a <= values; ++a) call(fi, {a}, InACoroutine);
        for (std::int64_t a : partners)
            for (std::int64_t b = 1; b <= values; ++b) call(fi, {a, b}, InACoroutine);
    }
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(r.report.other, std::vector<std::string>{});
    // What only a call hands out was reached and called too.
    EXPECT_GT(r.report.functions.size(), walked);
    for (const char* made : {"pairs(math)", "ipairs(", "string.gmatch(", "coroutine.wrap(", "load(", "utf8.codes("})
        EXPECT_TRUE(has_prefix(r.report.functions, made)) << made;
    std::printf("%zu functions (%zu from calls), %zu calls\n", r.report.functions.size(),
                r.report.functions.size() - walked, calls);

    // The engine still runs cues as before.
    r.f.set_script(7, "record('after', math.floor(2.5), ('x'):rep(2), user.helpers.twice(21))");
    r.f.settle_commands();
    r.f.fire(7);
    r.f.settle_events();
    EXPECT_EQ(r.f.error_of(7), std::nullopt);
    EXPECT_EQ(r.f.records().back(), "after,2,xx,42");
}

}  // namespace
}  // namespace nv::scripting::test
