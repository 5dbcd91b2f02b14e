// All scripts share one Lua state: a run that tries to change the built-in globals, libraries or
// the string metatable leaves every later run of another script as it was, while the globals and
// library targets that scripts set on purpose stay shared.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

// Every built-in a cue script leans on, then a library call through sendOSCDest.
constexpr const char* kProbe = R"(
    local ok, why = pcall(function()
        assert(("x"):upper() == "X" and ("a,b"):find(",") == 2 and "10" + 1 == 11, "string metatable")
        assert(string.format("%d-%s", 3, "a") == "3-a" and string.rep("ab", 2) == "abab", "string library")
        assert(math.floor(2.5) == 2 and math.pi > 3.14 and math.maxinteger > 0, "math library")
        local t = {} table.insert(t, "a") table.insert(t, 1, "b")
        assert(table.concat(t, ",") == "b,a", "table library")
        assert(coroutine.wrap(function() return 1 end)() == 1 and utf8.char(72) == "H", "coroutine, utf8")
        assert(tostring(12) == "12" and select("#", 1, 2) == 2 and rawset({}, 1, 2)[1] == 2, "base library")
        assert(notDefinedAnywhere == nil, "globals' metatable")
        local t2 = setmetatable({}, {__index = {k = 1}}) assert(t2.k == 1 and rawget(t2, "k") == nil, "metatables")
        assert(oscBool(true).__osc == "bool" and type(_G) == "table" and _G.string == string, "globals")
        assert(user.hello() == "hi", "extension")
        for _, lib in ipairs({"disguise", "ma", "doduza", "pixera"}) do
            assert(type(_G[lib].setTarget) == "function", lib)
        end
        local n = 0 for _ in pairs(math) do n = n + 1 end assert(n > 20, "pairs over math")
    end)
    record(ok and "intact" or why)
    resolume.triggerClip(2, 5)
)";

struct World {
    void start(const std::string& extensions = "function hello() return string.lower('HI') end") {
        std::filesystem::create_directories(f.config / "scripts");
        nv::test::write_file(f.config / "scripts" / "extensions.lua", extensions);
        f.extra_api = {{"sendOSCDest", record_function, &f.recorded}};
        f.load_builtin_libraries = true;
        f.start();
    }
    // Runs cue 1 and then cue 2; what they recorded.
    std::vector<std::string> run_both(const std::string& first, const std::string& second) {
        f.set_script(1, first);
        f.set_script(2, second);
        f.settle_commands();
        f.fire(1);
        f.fire(2);
        f.settle_events();
        return f.records();
    }
    EngineFixture f{false};
};

const std::vector<std::string> kIntact = {"intact", "127.0.0.1,7000,/composition/layers/2/clips/5/connect,0",
                                          "127.0.0.1,7000,/composition/layers/2/clips/5/connect,1"};

TEST(SharedState, NoRunChangesTheBuiltInsForTheNextScript) {
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        {"string metatable's __index", "getmetatable('').__index = {upper = function() return 'hijacked' end}"},
        {"a function through the string metatable", "getmetatable('').__index.upper = function() return 'h' end"},
        {"string arithmetic", "getmetatable('').__add = function() return 0 end"},
        {"string.format", "string.format = function() return 'hijacked' end"},
        {"string.upper removed", "string.upper = nil"},
        {"math.floor", "math.floor = function() return 99 end"},
        {"math.pi", "math.pi = 3"},
        {"table.insert", "table.insert = function() end"},
        {"coroutine.wrap", "coroutine.wrap = nil"},
        {"utf8.char", "utf8.char = nil"},
        {"every field of string", "for k in pairs(string) do string[k] = nil end"},
        {"the state pairs hands out", "local _, s = pairs(math) s.floor = nil"},
        {"rawset on a library", "rawset(math, 'floor', function() return 99 end)"},
        {"rawset on string", "rawset(string, 'format', function() return 'hijacked' end)"},
        {"a library's metatable",
         "setmetatable(string, {__index = function() return tostring end}) string.format = nil"},
        {"_G.math = nil", "_G.math = nil"},
        {"string = {}", "string = {}"},
        {"_ENV.table = nil", "_ENV.table = nil"},
        {"rawset on _G", "rawset(_G, 'string', {format = function() return 'hijacked' end})"},
        {"a base function", "tostring = function() return 'hijacked' end"},
        {"select removed", "select = nil"},
        {"rawset through rawset", "rawset = function() end"},
        {"setmetatable on _G", "setmetatable(_G, {__index = function() return 1 end})"},
        {"the prelude's oscBool", "oscBool = nil"},
        {"a chunk from load", "load('string.format = nil')()"},
        {"an API function", "sendOSCDest = function() end"},
        {"a library's function", "resolume.triggerClip = function() end"},
        {"rawset on a library's table", "rawset(resolume, 'triggerClip', function() end)"},
        {"a library removed", "resolume = nil"},
        {"another library replaced", "ma = {}"},
        {"another library's function", "pixera.setTarget = nil"},
        {"a library table's metatable",
         "setmetatable(resolume, {__index = function() return print end}) resolume.triggerClip = nil"},
        {"the extension's function", "user.hello = function() return 'hijacked' end"},
        {"the extension's table", "user = nil"},
        {"a global as the extension sees it", "user.string = {lower = function() return 'hijacked' end}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.start();
        EXPECT_EQ(w.run_both(c.source, kProbe), kIntact);
    }
}

// The run itself: library tables and removals fail with the reason; a built-in name it assigns
// holds for the rest of that run only (print's use of tostring depends on it).
TEST(SharedState, ATamperingRunFailsWithTheReasonAndAShadowLastsForItsRunOnly) {
    World w;
    w.start();
    const auto recorded = w.run_both(R"(
        local ok, e = pcall(function() math = nil end)
        record(e)
        ok, e = pcall(function() math.floor = nil end)
        record(e)
        ok, e = pcall(function() resolume.triggerClip = nil end)
        record(e)
        record(type(getmetatable('')), type(getmetatable(math)), type(getmetatable(_G)))
        local t = tostring tostring = function(v) return '<' .. t(v) .. '>' end rawset(_G, 'string', {})
        record(tostring(1), type(string.format))
        math.floor = nil)",
                                     "record(tostring(1), string.format('%d', 2), math.floor(3.5))");
    EXPECT_EQ(recorded, (std::vector<std::string>{
                            "[string \"cue_1.lua\"]:2: cannot remove the built-in global 'math'",
                            "[string \"cue_1.lua\"]:4: cannot change 'floor' of a built-in library",
                            "[string \"cue_1.lua\"]:6: cannot change the library function 'triggerClip'",
                            "boolean,boolean,boolean",
                            "<1>,nil",
                            "1,2,3",
                        }));
    EXPECT_EQ(w.f.error_of(1), "runtime error: [string \"cue_1.lua\"]:11: cannot change 'floor' of a built-in library");
}

// What scripts keep between runs on purpose: their own globals, the global script's functions, the
// integration libraries' targets and the extension's own state.
TEST(SharedState, ScriptGlobalsLibraryTargetsAndExtensionStateStayShared) {
    World w;
    w.start("count = 0 function bump() count = count + 1 return count end");
    w.f.set_script(msg::kGlobalScriptId, "function helper(x) return x * 2 end");
    const auto recorded = w.run_both(R"(
        shared = {n = 41}
        resolume.setTarget("10.0.0.20", 7001)
        ma.host, ma.port = "10.0.0.30", 8000
        user.bump()
        string2 = string)",
                                     R"(
        record(shared.n + 1, helper(21), user.bump(), user.count, string2 == string)
        resolume.clearAll()
        ma.cmd("Go+"))");
    EXPECT_EQ(recorded, (std::vector<std::string>{"42,42,2,2,true", "10.0.0.20,7001,/composition/disconnectall,0",
                                                  "10.0.0.20,7001,/composition/disconnectall,1",
                                                  "10.0.0.30,8000,/gma3/cmd,Go+"}));
}

// A field a run adds to a library or to `user`, a function among them, is the scripts' own shared
// state, as their globals are: later runs see it and may assign or remove it. The functions the
// library came with stay as they were.
TEST(SharedState, AFieldARunAddsToALibraryStaysAssignableForLaterRuns) {
    World w;
    w.start();
    const auto recorded = w.run_both(R"(
        disguise.host = function() end
        user.extra = function() return 1 end
        resolume.helper = function() return 2 end)",
                                     R"(
        record(type(user.extra), type(resolume.helper))
        disguise.host, disguise.port = "10.0.0.10", 7401
        user.extra, resolume.helper = nil, 3
        record(user.extra, resolume.helper)
        record(select(2, pcall(function() disguise.play = function() end end)))
        disguise.play())");
    EXPECT_EQ(recorded, (std::vector<std::string>{"function,function", "nil,3",
                                                  "[string \"cue_2.lua\"]:6: cannot change the library function 'play'",
                                                  "10.0.0.10,7401,/d3/showcontrol/play"}));
}

}  // namespace
}  // namespace nv::scripting::test
