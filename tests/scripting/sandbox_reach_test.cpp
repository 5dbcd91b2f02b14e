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
//
// Then every function is called again with big inputs (texts of 1, 16 and 30 MB, tables of a
// million elements, nesting as deep as a script can make it), each built under the memory cap,
// and each call measured: how far past the time limit it ended, and how much more memory the
// process held at its peak than the sandbox's allocator grew by.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define NV_REACH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NV_REACH_ASAN 1
#endif
#endif
#ifdef NV_REACH_ASAN
// The sanitizer runtime's allocator calls (GCC installs no header for them).
extern "C" {
int __sanitizer_get_ownership(const volatile void* p);
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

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

-- The big inputs: texts near and under the cap, tables of a million elements, nesting as deep
-- as a script can make it. One at a time, so that each is built under the cap.
local big
local query = ("abcdefghijklmnopqrstuvwxyz"):rep(3):sub(1, 63)
local partners = {"x", query, 2, -1, ".", identity}
local function build(k)
    local mb = 1 << 20
    local unit = "The Title 12 "
    if k == 1 then big = unit:rep(mb // #unit)
    elseif k == 2 then big = unit:rep(16 * mb // #unit)
    elseif k == 3 then
        -- Two halves joined: string.rep's buffer and its copy would not fit the cap at once.
        local half = unit:rep(15 * mb // #unit)
        big = half .. half
    elseif k == 4 or k == 5 then
        local t = {}
        for i = 1, 1000000 do t[i] = k == 4 and i or "Title" end
        big = t
    elseif k == 6 then
        local t = {}
        for _ = 1, 100000 do t = {t, x = t} end
        big = t
    else
        big = ("[{(\"'"):rep(100000)
    end
end

-- f with the big input alone (shape 1), before a partner (2), after one (3), before two (4) or
-- after two (5). Functions the call hands back are called as a for loop would call them.
local function call_big(fi, shape, a, b)
    local f, p, r = funcs[fi], partners
    if shape == 1 then r = pack(pcall(f, big))
    elseif shape == 2 then r = pack(pcall(f, big, p[a]))
    elseif shape == 3 then r = pack(pcall(f, p[a], big))
    elseif shape == 4 then r = pack(pcall(f, big, p[a], p[b]))
    else r = pack(pcall(f, p[a], p[b], big)) end
    for i = 2, r.n do
        if type(r[i]) == "function" then
            pcall(r[i])
            pcall(r[i], r[i + 1], r[i + 2])
        end
    end
end

return function(op, ...)
    if op == 4 then
        big = nil
        collect()
        build(...)
    elseif op == 5 then
        big = nil
        collect()
    elseif op == 6 then
        call_big(...)
    elseif op == 1 then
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

    // The walker once it has walked the globals; invalid when that failed.
    FunctionRef walked() {
        FunctionRef ref = walker();
        if (ref.valid() && !vm().run(ref, context_for(1), std::vector<LuaArg>{std::int64_t{1}}, 10s)) {
            ADD_FAILURE() << "the walk failed";
            ref = {};
        }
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

#ifdef NV_REACH_ASAN
// The sanitizer's allocator keeps freed blocks resident for a while, so the process's peak RSS
// says little there: its hooks count the bytes held instead.
std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

void on_malloc(const volatile void*, std::size_t size) {
    const std::int64_t now = g_held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void on_free(const volatile void* p) {
    if (p != nullptr && __sanitizer_get_ownership(p) != 0)
        g_held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}
#endif

// How much more memory the process held at its peak since reset() than at reset().
class PeakMemory {
public:
    PeakMemory() {
#ifdef NV_REACH_ASAN
        // Hooks stay for the process's life: install them once.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
        installed_ = installed;
#endif
    }
    bool usable() const {
#ifdef NV_REACH_ASAN
        return installed_;
#else
        return std::ofstream("/proc/self/clear_refs").good() && status_kb("VmHWM:") > 0;
#endif
    }
    void reset() {
#ifdef NV_REACH_ASAN
        start_ = g_held.load();
        g_peak.store(start_);
#else
        start_ = status_kb("VmRSS:") * 1024;
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak RSS starts again from now
#endif
    }
    std::int64_t growth() const {
#ifdef NV_REACH_ASAN
        return g_peak.load() - start_;
#else
        return status_kb("VmHWM:") * 1024 - start_;
#endif
    }

private:
    static std::int64_t status_kb(const std::string& field) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with(field)) return std::stoll(line.substr(field.size()));
        return 0;
    }
    std::int64_t start_ = 0;
    bool installed_ = true;
};

#ifdef NV_REACH_ASAN
// The sanitizer build runs two to three times slower, and its interceptors scan a whole text
// where the C library looks at a few bytes (Lua's reading of a number from a text, for one).
constexpr auto kOverrunTolerance = 150ms;
constexpr bool kSanitized = true;
#else
// One copy of a text near the cap, a built-in's one pass over it (Lua's reading of a number from
// a 30 MB text) and the collection after a failed run take a few milliseconds by themselves, and
// up to 26 ms, three measurements alike, beside a full parallel test run with builds beside it.
constexpr auto kOverrunTolerance = 50ms;
constexpr bool kSanitized = false;
#endif
// A native function may make a few passes over its input past the limit (a message quoting a
// text, the error's place put before it, the collection after): where a loaded machine stretches
// a call past the tolerance, it is held to this many passes over a fresh copy of the input's size
// timed just then.
constexpr int kPassesPastTheLimit = 8;

// The time of one copy of `bytes` into memory just taken, the fastest of three.
std::chrono::nanoseconds one_pass(std::size_t bytes) {
    const std::string from(bytes, 'x');
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string to = from;
        asm volatile("" : : "r"(to.data()) : "memory");
        best = std::min(best, std::chrono::nanoseconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}
// What the process may hold beyond the sandbox's own growth in a call: the run's bookkeeping,
// a small buffer of a native function.
constexpr std::int64_t kOutsideSlack = std::int64_t{4} << 20;

TEST(SandboxReach, EveryFunctionAScriptCanReachEndsInValuesOrALuaError) {
    Reach r;
    const FunctionRef walker = r.walked();
    ASSERT_TRUE(walker.valid());
    const ScriptContext cue = context_for(1);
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

// Every function called with big inputs, each call a cue's run: it ends within a few
// milliseconds past the time limit, and the process holds no more memory than the sandbox's
// allocator grew by (which the cap bounds). Both are measured, call by call.
TEST(SandboxReach, BigInputsStayInsideTheRunsTimeLimitAndMemoryCap) {
    PeakMemory memory;
    ASSERT_TRUE(memory.usable())
        << "the peak memory cannot be measured (/proc/self/clear_refs, or the sanitizer's hooks)";
    Reach r;
    const FunctionRef walker = r.walked();
    ASSERT_TRUE(walker.valid());
    const ScriptContext cue = context_for(1);
    ASSERT_GT(r.report.functions.size(), 150u);

    const char* const kinds[] = {"a 1 MB text",
                                 "a 16 MB text",
                                 "a 30 MB text",
                                 "a million numbers",
                                 "a million texts",
                                 "tables nested 100000 deep",
                                 "a 500 KB text of brackets"};
    // About what each takes of the sandbox, for the time of a pass over it.
    const std::size_t kind_bytes[] = {1u << 20, 16u << 20, 30u << 20, 16u << 20, 16u << 20, 8u << 20, 500u << 10};
    const char* const partners[] = {"\"x\"", "a 63-letter text", "2", "-1", "\".\"", "function"};
    struct Call {
        std::int64_t shape, a, b;
    };
    std::vector<Call> calls{{1, 0, 0}};
    for (std::int64_t a = 1; a <= 6; ++a) calls.push_back({2, a, 0});
    for (std::int64_t a = 1; a <= 6; ++a) calls.push_back({3, a, 0});
    for (std::int64_t a = 1; a <= 4; ++a)
        for (std::int64_t b = 3; b <= 4; ++b) {
            calls.push_back({4, a, b});
            calls.push_back({5, a, b});
        }
    auto shown = [&](std::size_t fi, const char* kind, const Call& c) {
        const std::string bigs = std::string("<") + kind + ">";
        const std::string pa = c.a ? partners[c.a - 1] : "", pb = c.b ? partners[c.b - 1] : "";
        std::string args;
        switch (c.shape) {
            case 1:
                args = bigs;
                break;
            case 2:
                args = bigs + ", " + pa;
                break;
            case 3:
                args = pa + ", " + bigs;
                break;
            case 4:
                args = bigs + ", " + pa + ", " + pb;
                break;
            default:
                args = pa + ", " + pb + ", " + bigs;
        }
        return r.report.functions[fi] + "(" + args + ")";
    };

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> failures;
    std::size_t made = 0;
    std::chrono::nanoseconds worst_overrun{0};
    std::string worst_call;
    std::int64_t worst_outside = 0;
    // Past the limit by more than the tolerance, or memory held outside the sandbox; a call is
    // measured again before it fails, since a loaded machine may delay a single run.
    struct Measured {
        std::chrono::nanoseconds past;
        std::int64_t outside;
    };
    auto measure = [&](const std::vector<LuaArg>& args) {
        r.drain();
        const std::size_t used = r.vm().memory_used();
        r.vm().reset_memory_peak();
        memory.reset();
        const auto t0 = std::chrono::steady_clock::now();
        (void)r.vm().run(walker, cue, args);
        const auto took = std::chrono::steady_clock::now() - t0;
        const auto grew = static_cast<std::int64_t>(r.vm().memory_peak() - used);
        return Measured{took - kScriptTimeLimit, memory.growth() - grew};
    };
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const auto built =
            r.vm().run(walker, cue, std::vector<LuaArg>{std::int64_t{4}, static_cast<std::int64_t>(k + 1)}, 10s);
        EXPECT_TRUE(built) << kinds[k] << ": " << (built ? "" : built.error());
        if (!built) continue;
        for (std::size_t fi = 0; fi < r.report.functions.size(); ++fi) {
            // The fixture's own recorder keeps what it is given.
            if (r.report.functions[fi] == "record") continue;
            for (const Call& c : calls) {
                // Each copy of a text of 16 MB or more costs the sanitizer's allocator tens of
                // milliseconds: there those texts go alone and with the two texts among the partners.
                if (kSanitized && (k == 1 || k == 2) && (c.shape > 3 || c.a > 2)) continue;
                const std::vector<LuaArg> args{std::int64_t{6}, static_cast<std::int64_t>(fi + 1), c.shape, c.a, c.b};
                Measured m = measure(args);
                ++made;
                for (int again = 0;
                     again < 2 && (m.past > kOverrunTolerance || m.outside > kOutsideSlack); ++again) {
                    const Measured n = measure(args);
                    m = {std::min(m.past, n.past), std::min(m.outside, n.outside)};
                }
                auto tolerance = std::chrono::nanoseconds(kOverrunTolerance);
                if (m.past > tolerance) tolerance = std::max(tolerance, kPassesPastTheLimit * one_pass(kind_bytes[k]));
                const bool over = m.past > tolerance || m.outside > kOutsideSlack;
                const std::string line =
                    over
                        ? fmt::format("{}: {:.1f} ms past the limit (allowed {:.1f} ms), {:.1f} MB outside the sandbox",
                                      shown(fi, kinds[k], c), std::chrono::duration<double, std::milli>(m.past).count(),
                                      std::chrono::duration<double, std::milli>(tolerance).count(),
                                      static_cast<double>(m.outside) / (1 << 20))
                        : std::string();
                if (m.past > worst_overrun) {
                    worst_overrun = m.past;
                    worst_call = shown(fi, kinds[k], c);
                }
                worst_outside = std::max(worst_outside, m.outside);
                if (over) failures.push_back(line);
            }
        }
        ASSERT_TRUE(r.vm().run(walker, cue, std::vector<LuaArg>{std::int64_t{5}}, 10s));
    }
    // One by one: a vector's printout stops at 32 elements.
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    std::printf(
        "%zu calls with big inputs in %.1f s; at most %.2f ms past the limit (%s), %.2f MB outside the "
        "sandbox\n",
        made, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
        std::chrono::duration<double, std::milli>(worst_overrun).count(), worst_call.c_str(),
        static_cast<double>(worst_outside) / (1 << 20));
}

}  // namespace
}  // namespace nv::scripting::test
