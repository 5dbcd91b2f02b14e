// The sandboxed VM on its own: what scripts can reach, and hostile scripts that try to stall the
// thread, exhaust memory, swallow the time limit or load bytecode.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "core/clock.h"
#include "scripting/lua_vm.h"

namespace nv::scripting {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kTestCap = std::size_t{16} << 20;

struct Sandbox {
    explicit Sandbox(VmOptions options = {kTestCap, nullptr}) : vm(std::move(LuaVm::create(options).value())) {}

    std::expected<void, std::string> run(std::string_view source, std::chrono::milliseconds limit = kScriptTimeLimit) {
        auto f = vm->compile(source, "cue_1.lua");
        if (!f) return std::unexpected(f.error());
        auto r = vm->run(*f, {1, 1}, {}, limit);
        vm->release(*f);
        return r;
    }
    std::unique_ptr<LuaVm> vm;
};

const std::string kLimitText = "runtime error: stopped: ran longer than 16 ms (an endless loop?)";

TEST(Sandbox, OnlyTheSafeLibrariesAndFunctionsExist) {
    Sandbox s;
    for (const char* name : {"dofile", "loadfile", "io", "os", "package", "require", "debug", "string.dump", "print"})
        EXPECT_TRUE(s.run(std::string("assert(") + name + " == nil)")) << name;
    for (const char* name : {"coroutine", "table", "string", "utf8", "math", "pcall", "load", "setmetatable"})
        EXPECT_TRUE(s.run(std::string("assert(") + name + " ~= nil)")) << name;
    // Ordinary use of the wrapped functions still works, yields across pcall included. What is
    // checked here is what exists, not time: a sanitized build on a busy machine may need more
    // than the cue limit for the loads.
    const auto used = s.run(R"(
        assert(select(2, pcall(error, "e")) == "e")
        assert(select(2, xpcall(error, function(m) return "h" .. m end, "e")) == "he")
        local co = coroutine.wrap(function(a) local ok, v = pcall(coroutine.yield, a + 1); return v * 2 end)
        assert(co(1) == 2 and co(21) == 42)
        assert(load("return 1 + 1")() == 2)
        local env = {x = 5}
        assert(load("return x", "c", "bt", env)() == 5)
        assert(getmetatable(setmetatable({}, {__index = {}})) ~= nil)
        local ok, e = pcall(setmetatable, 1, {})
        assert(not ok and e:find("bad argument #1 to 'setmetatable'"), e)
        assert(not pcall(setmetatable, setmetatable({}, {__metatable = 1}), {}))
        assert(("ab"):rep(3, ",") == "ab,ab,ab" and string.rep("", 10) == "")
        assert(table.move({1, 2, 3}, 1, 3, 2)[3] == 2)
    )",
                            std::chrono::milliseconds(2000));
    EXPECT_TRUE(used) << used.error();
}

struct Hostile {
    const char* name;
    const char* source;
    std::string error;  // the run's whole error text, or a part of it when `partial`
    bool partial = false;
    bool or_time_limit = false;  // a memory bomb may run out of time before it runs out of memory
};

TEST(Sandbox, HostileScriptsEndWithinTheLimitAndTheNextRunHasItsMemoryBack) {
    const Hostile cases[] = {
        {"endless loop", "while true do end", kLimitText},
        {"under pcall", "while true do pcall(function() while true do end end) end", kLimitText},
        {"under xpcall", "while true do xpcall(function() while true do end end, function(e) return e end) end",
         kLimitText},
        {"in the xpcall handler", "xpcall(error, function() while true do end end)", kLimitText},
        {"under coroutine.resume",
         "while true do coroutine.resume(coroutine.create(function() while true do end end)) end", kLimitText},
        {"under coroutine.wrap and pcall",
         "local f = coroutine.wrap(function() while true do end end) while true do pcall(f) end", kLimitText},
        {"in __close under coroutine.close", R"(
            local co = coroutine.create(function()
                local x <close> = setmetatable({}, {__close = function() while true do end end})
                coroutine.yield()
            end)
            coroutine.resume(co)
            while true do coroutine.close(co) end)",
         kLimitText},
        {"in a load reader", "while true do load(function() while true do end end) end", kLimitText},
        // A native reader runs no VM instruction between the pieces it gives ("0" for ever here).
        {"a native load reader", "load(collectgarbage)", kLimitText},
        {"in __close", "do local x <close> = setmetatable({}, {__close = function() while true do end end}) end",
         kLimitText},
        {"in __close while unwinding",
         "local x <close> = setmetatable({}, {__close = function() while true do end end}) error('boom')", kLimitText},
        {"in a __tostring of the error value",
         "error(setmetatable({}, {__tostring = function() while true do end end}))", kLimitText},
        {"table bomb",
         "local big = {} for i = 1, 1000 do big[i] = i end local t = {} while true do t[#t + 1] = {table.unpack(big)} "
         "end",
         "runtime error: not enough memory", false, true},
        {"string bomb", "local s = 'x' while true do s = s .. s end", "runtime error: not enough memory", false, true},
        {"string.rep bomb", "local s = string.rep('x', 1 << 30)", "runtime error: not enough memory"},
        {"memory errors swallowed by pcall", "while true do pcall(string.rep, 'x', 1 << 40) end", kLimitText},
        {"string.dump", "return string.dump(function() end)", "attempt to call a nil value (field 'dump')", true},
        {"binary chunk from load", "local f, e = load('\\27Lua', 'x', 'b') error(e, 0)",
         "runtime error: attempt to load a binary chunk (mode is 't')"},
        {"__gc", "setmetatable({}, {__gc = function() while true do end end})", "__gc metamethods are not allowed",
         true},
        {"a backtracking pattern in find", "string.rep('a', 3000):find('.-.-.-b')", kLimitText},
        {"a backtracking pattern in gsub", "string.rep('a', 3000):gsub('a*a*a*b', '')", kLimitText},
        {"a backtracking pattern in gmatch", "for x in string.rep('a', 3000):gmatch('.-.-.-b') do end", kLimitText},
        {"a slow plain find", "local s = string.rep('a', 8 << 20) s:find(string.rep('a', 1 << 20) .. 'b', 1, true)",
         kLimitText},
        {"empty string.rep", "for i = 1, 10 do string.rep('', 1 << 50) end error('done', 0)", "runtime error: done"},
        {"table.move over absent keys", "table.move({}, 1, 1 << 50, 2)", "too many elements to move", true},
        // Table functions loop in C; with native metamethods no VM instruction runs at all.
        {"insert with a huge __len", "table.insert(setmetatable({}, kHuge), 1, 0)",
         "bad argument #1 to 'insert' (length larger than any table)", true},
        {"remove with a huge __len", "table.remove(setmetatable({}, kHuge), 1)",
         "bad argument #1 to 'remove' (length larger than any table)", true},
        {"sort with a huge __len", "table.sort(setmetatable({}, kHuge))",
         "bad argument #1 to 'sort' (length larger than any table)", true},
        {"concat with a huge __len", "table.concat(setmetatable({}, kHuge))",
         "bad argument #1 to 'concat' (length larger than any table)", true},
        {"insert over native metamethods", "table.insert(setmetatable({}, kLong), 1, 0)", kLimitText},
        {"remove over native metamethods", "table.remove(setmetatable({}, kLong), 1)", kLimitText},
        {"sort over native metamethods", "table.sort(setmetatable({}, kLong))", kLimitText},
        {"move over native metamethods", "table.move(setmetatable({}, kLong), 1, 4000000, 2)", kLimitText},
        {"concat under pcall in a loop",
         "while true do assert(not pcall(table.concat, setmetatable({}, {__index = rawlen}), '', 1, 1 << 40)) end",
         kLimitText},
        {"a long needle in a plain find",
         "local s = string.rep('a', 6 << 20) s:find(string.rep('a', 3 << 20) .. 'b', 1, true)", kLimitText},
        {"a long class in a pattern", "string.rep('a', 1 << 16):find('[' .. string.rep('b', 1 << 20) .. ']')",
         kLimitText},
        {"error value with __tostring", "error(setmetatable({}, {__tostring = function() return 'custom' end}))",
         "runtime error: custom"},
        {"error value of another type", "error({})", "runtime error: table: 0x", true},
    };
    Sandbox s;
    // A length no table under the cap could have, and one just within it (each element read or
    // written by a native function: rawlen, rawequal).
    ASSERT_TRUE(
        s.vm->run_text("kHuge = {__len = function() return math.maxinteger end} "
                       "kLong = {__len = function() return 1000000 end, __index = rawlen, __newindex = rawequal}",
                       "fixtures"));
    ASSERT_TRUE(s.run("collectgarbage()", 2s));
    const std::size_t baseline = s.vm->memory_used();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        auto r = s.run(c.source);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(r);
        const bool out_of_time = c.or_time_limit && r.error() == kLimitText;
        if (c.partial) {
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        } else if (!out_of_time) {
            EXPECT_EQ(r.error(), c.error);
        }
        EXPECT_LT(elapsed, 16ms + 500ms);
        // Only the memory errors force a collection; the rest leave garbage that one collection frees.
        // What follows checks memory, not time: a loaded machine may take the thread away for
        // longer than a cue's limit.
        ASSERT_TRUE(s.run("collectgarbage()", 2s));
        EXPECT_LT(s.vm->memory_used(), baseline + (256u << 10));
        const auto next = s.run("local t = {} for i = 1, 1000 do t[i] = tostring(i) end", 2s);
        EXPECT_TRUE(next) << next.error();
    }
}

TEST(Sandbox, MemoryErrorsGiveTheMemoryBackAtOnceAndAStoppedCollectorIsRestarted) {
    Sandbox s;
    ASSERT_TRUE(s.run("collectgarbage()"));
    const std::size_t baseline = s.vm->memory_used();
    EXPECT_EQ(s.run("collectgarbage('stop') local t, s = {}, ('x'):rep(1 << 20) while true do t[#t + 1] = s .. #t end",
                    kSetupTimeLimit)
                  .error(),
              "runtime error: not enough memory");
    EXPECT_LT(s.vm->memory_used(), baseline + (256u << 10));
    EXPECT_TRUE(s.run("collectgarbage('stop')"));
    EXPECT_TRUE(s.run("assert(collectgarbage('isrunning'))"));
}

// Big texts a script made, once collected, leave the process's memory where it was: runs stopped
// by the limit after making them, or runs that grow and drop them, leave them scattered among
// live blocks, where the C library would keep them.
TEST(Sandbox, BigTextsOnceCollectedGiveTheProcessItsMemoryBack) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    auto rss = [] {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) << 10;
        return 0ll;
    };
    Sandbox s({std::size_t{96} << 20, nullptr});
    ASSERT_TRUE(s.run("keep = {} collectgarbage()"));
    const long long before = rss();
    // Each text among small live tables, as a show's scripts leave them.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(s.run("keep[#keep + 1] = {} local t = ('x'):rep(8 << 20) .. " + std::to_string(i) +
                              " big = (big or '') .. t:sub(1, 1 << 20) keep[#keep + 1] = {t}",
                          kSetupTimeLimit));
    ASSERT_TRUE(s.run("for i = 2, #keep, 2 do keep[i] = false end big = nil collectgarbage() collectgarbage()",
                      kSetupTimeLimit));
    const long long after = rss();
    EXPECT_LT(after - before, 8ll << 20) << (before >> 20) << " MB before, " << (after >> 20) << " MB after";
}

// What a run does to the collector (its mode, its parameters, stopping it) ends with the run, even
// when the run fails or does it in a coroutine.
TEST(Sandbox, TheNextRunFindsTheCollectorAsLuaSetsItUp) {
    // The mode and the parameters the probe can read back (each setter answers the previous value).
    const char* probe = R"(
        local running = collectgarbage("isrunning")
        local mode = collectgarbage("incremental")
        local pause, stepmul = collectgarbage("setpause", 100), collectgarbage("setstepmul", 400)
        collectgarbage("setpause", pause) collectgarbage("setstepmul", stepmul)
        error(table.concat({tostring(running), mode, pause, stepmul}, ","), 0))";
    Sandbox s;
    const std::string untouched = s.run(probe).error();
    EXPECT_EQ(untouched, "runtime error: true,incremental,200,100");
    const char* changes[] = {
        "collectgarbage('generational')",
        "collectgarbage('generational', 5, 50)",
        "collectgarbage('incremental', 1000, 1000, 20)",
        "collectgarbage('setpause', 1000) collectgarbage('setstepmul', 1000)",
        "collectgarbage('stop')",
        "collectgarbage('stop') collectgarbage('generational') error('failed')",
        "coroutine.wrap(function() collectgarbage('generational', 10, 10) collectgarbage('setpause', 10) end)()",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        (void)s.run(change);
        EXPECT_EQ(s.run(probe).error(), untouched);
    }
    // collectgarbage itself answers as Lua's own does.
    EXPECT_EQ(s.run("collectgarbage('fast')").error(),
              "runtime error: [string \"cue_1.lua\"]:1: bad argument #1 to 'collectgarbage' (invalid option 'fast')");
    EXPECT_EQ(s.run("collectgarbage('step', {})").error(),
              "runtime error: [string \"cue_1.lua\"]:1: bad argument #2 to 'collectgarbage' (number expected, got "
              "table)");
    EXPECT_TRUE(s.run(R"(
        assert(type(collectgarbage('count')) == 'number' and collectgarbage() == 0)
        assert(collectgarbage('generational') == 'incremental' and collectgarbage('incremental') == 'generational')
        assert(type(collectgarbage('step')) == 'boolean' and collectgarbage('isrunning') == true))"));
}

// pairs over a library hands out the views' iterator, which a script may call with anything.
TEST(Sandbox, TheLibraryIteratorRefusesWhatIsNoLibraryOrNoKeyOfIt) {
    Sandbox s;
    const struct {
        const char* source;
        std::string error;
    } cases[] = {
        {"local nx = pairs(math) nx({})", "bad argument #1 to 'nx' (library expected, got table)"},
        {"local nx = pairs(math) nx(5)", "bad argument #1 to 'nx' (library expected, got number)"},
        {"local nx = pairs(math) nx(setmetatable({}, {__index = print}))",
         "bad argument #1 to 'nx' (library expected, got table)"},
        {"local nx = pairs(string) nx()", "bad argument #1 to 'nx' (library expected, got no value)"},
        {"local nx = pairs(math) nx(math, 'no such key')", "invalid key to 'next'"},
    };
    for (const auto& c : cases) {
        const auto r = s.run(c.source);
        ASSERT_FALSE(r) << c.source;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
    // Called as pairs calls it, it walks the library.
    EXPECT_TRUE(s.run(R"(
        local nx, view, first = pairs(math)
        local k, v = nx(view, first)
        assert(math[k] == v)
        local n = 0 for key in pairs(math) do n = n + 1 end
        assert(n > 20))"));
}

TEST(Sandbox, BinaryChunksAreRefusedByTheCompiler) {
    // Real bytecode, made by a plain Lua state of the test's own.
    lua_State* plain = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(plain, "return 1"), LUA_OK);
    std::string bytecode;
    lua_dump(
        plain,
        [](lua_State*, const void* p, size_t n, void* ud) {
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &bytecode, 0);
    lua_close(plain);

    Sandbox s;
    auto compiled = s.vm->compile(bytecode, "cue_1.lua");
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error(), "syntax error: attempt to load a binary chunk (mode is 't')");
    EXPECT_FALSE(s.vm->check_compiles(bytecode, "script"));
}

// Moves the injected clock and lets the watchdog look at it, as its thread would on a real clock.
int advance_clock(lua_State* L) {
    auto* clock = static_cast<core::ManualClock*>(lua_touserdata(L, lua_upvalueindex(1)));
    clock->advance(std::chrono::nanoseconds(luaL_checkinteger(L, 1)));
    LuaVm::of(L)->check_deadline();
    return 0;
}

// Whether the running state has a hook, that is, whether each instruction pays for one.
int hooked(lua_State* L) {
    lua_pushboolean(L, lua_gethook(L) != nullptr);
    return 1;
}

TEST(Sandbox, NoHookWithinTheLimitAndTheLimitStillTripsJustOverIt) {
    core::ManualClock clock;
    Sandbox s({kTestCap, &clock});
    const ApiFunction natives[] = {{"advance", advance_clock, &clock}, {"hooked", hooked, nullptr}};
    ASSERT_TRUE(s.vm->register_functions(natives));

    // Exactly the limit passes, and no instruction of the run went through a hook.
    EXPECT_TRUE(s.run(R"(
        assert(not hooked())
        advance(16000000)
        for i = 1, 100000 do end
        assert(not hooked() and coroutine.wrap(function() return hooked() end)() == false))"));
    // Just over it the run stops at the next instruction: n is never set.
    EXPECT_EQ(s.run("n = nil advance(16000001) n = 0 while true do n = n + 1 end").error(), kLimitText);
    EXPECT_TRUE(s.run("assert(n == nil, n) assert(not hooked())"));
    // The same when the deadline passes inside a coroutine, or before one made earlier runs.
    const char* in_coroutines[] = {
        "coroutine.resume(coroutine.create(function() advance(16000001) while true do end end)) n = 1",
        "local f = coroutine.wrap(function() while true do end end) advance(16000001) pcall(f) n = 1",
        "local co = coroutine.create(function() coroutine.yield() while true do end end) coroutine.resume(co) "
        "advance(16000001) while true do coroutine.resume(co) end",
    };
    for (const char* source : in_coroutines) {
        EXPECT_EQ(s.run(source).error(), kLimitText) << source;
        EXPECT_TRUE(s.run("assert(n == nil, n) assert(not hooked())")) << source;
    }
    // The limit is the caller's.
    EXPECT_EQ(s.run("advance(1000000001) while true do end", kSetupTimeLimit).error(),
              "runtime error: stopped: ran longer than 1000 ms (an endless loop?)");
}

TEST(Sandbox, NoLimitOutsideARunAndRunsRestoreTheOuterState) {
    Sandbox s;
    EXPECT_FALSE(current_run().started);
    auto f = s.vm->compile("local x = 0", "cue_5.lua");
    ASSERT_TRUE(f);
    current_run().context = {1, 9};
    EXPECT_TRUE(s.vm->run(*f, {1, 5}));
    EXPECT_EQ(current_run().context, (ScriptContext{1, 9}));
    EXPECT_FALSE(current_run().started);
    current_run().context = {};
    s.vm->release(*f);
}

TEST(Sandbox, CompileErrorsNameTheChunkAsLuaDoesForStrings) {
    Sandbox s;
    auto r = s.vm->compile("x = = 1", "cue_12.lua");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "syntax error: [string \"cue_12.lua\"]:1: unexpected symbol near '='");
    EXPECT_EQ(s.run("local t = nil; t.x = 1").error(),
              "runtime error: [string \"cue_1.lua\"]:1: attempt to index a nil value (local 't')");
}

}  // namespace
}  // namespace nv::scripting
