// The integration libraries loaded at engine start, called from cue scripts against a recording
// sendOSCDest.
#include "scripting/builtin_libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

// One line per call: each argument as "i:<int>", "f:<float>", "s:<text>", "T"/"F" (oscBool) or
// the host and port as given; joined by spaces.
int record_osc(lua_State* L) {
    auto* lines = static_cast<Lines*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (lua_type(L, i) == LUA_TTABLE) {
            lua_pushliteral(L, "value");
            lua_rawget(L, i);
            lua_pushstring(L, lua_toboolean(L, -1) ? "T" : "F");
            lua_remove(L, -2);
        } else {
            const char* tag = lua_isinteger(L, i) ? "i:" : lua_type(L, i) == LUA_TNUMBER ? "f:" : "s:";
            lua_pushstring(L, i <= 2 ? "" : tag);
            luaL_tolstring(L, i, nullptr);
            lua_concat(L, 2);
        }
        if (i < n) lua_pushliteral(L, " ");
    }
    lua_concat(L, n == 0 ? 0 : 2 * n - 1);
    lines->add(lua_tostring(L, -1));
    return 0;
}

struct Libraries : ::testing::Test {
    Libraries() {
        f.extra_api = {{"sendOSCDest", record_osc, &f.recorded}};
        f.load_builtin_libraries = true;
        f.start();
    }
    // Runs a cue script and returns what it sent.
    std::vector<std::string> run(const std::string& script) {
        f.set_script(++cue, script);
        f.settle_commands();
        f.fire(cue);
        f.settle_events();
        auto sent = f.records();
        std::vector<std::string> fresh(sent.begin() + static_cast<std::ptrdiff_t>(seen), sent.end());
        seen = sent.size();
        return fresh;
    }
    EngineFixture f{false};
    std::uint32_t cue = 0;
    std::size_t seen = 0;
};

TEST(BuiltinLibraryTexts, AreTheFiveModulesInLoadOrder) {
    std::vector<std::string_view> keys;
    for (const LibraryText& l : builtin_library_texts()) {
        keys.push_back(l.key);
        EXPECT_TRUE(l.text.starts_with("-- ")) << l.key;
        EXPECT_TRUE(l.text.ends_with("return M\n")) << l.key;
    }
    EXPECT_EQ(keys, (std::vector<std::string_view>{"resolume", "disguise", "ma", "doduza", "pixera"}));
}

TEST(BuiltinLibraryTexts, PassLuac) {
    nv::test::TempDir dir;
    for (const LibraryText& l : builtin_library_texts()) {
        const auto file = dir.path() / (std::string(l.key) + ".lua");
        std::ofstream(file, std::ios::binary) << l.text;
        const std::string command = "luac5.4 -p '" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << l.key;
    }
}

TEST_F(Libraries, ACueScriptDrivesEachLibraryThroughSendOSCDest) {
    struct Case {
        const char* script;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"resolume.triggerClip(2, 5)",
         {"127.0.0.1 7000 s:/composition/layers/2/clips/5/connect i:0",
          "127.0.0.1 7000 s:/composition/layers/2/clips/5/connect i:1"}},
        {"resolume.layerOpacity(1, 1)", {"127.0.0.1 7000 s:/composition/layers/1/video/opacity f:1.0"}},
        {"resolume.layerBlendMode(1, 'Add') resolume.relative('/x', '+', 50)",
         {"127.0.0.1 7000 s:/composition/layers/1/video/mixer/blendmode s:Add", "127.0.0.1 7000 s:/x s:+ f:50.0"}},
        {"resolume.setTarget('10.0.0.2', 7001) resolume.setTarget('10.0.0.3') resolume.master(0.5)",
         {"10.0.0.3 7000 s:/composition/master f:0.5"}},
        {"disguise.setTarget('10.0.0.1') disguise.play() disguise.cue('1.2.5')",
         {"10.0.0.1 7401 s:/d3/showcontrol/play", "10.0.0.1 7401 s:/d3/showcontrol/cue i:1 i:2 i:5"}},
        {"ma.setTarget('10.0.0.4', 8000) ma.go('1.201') ma.gotoCue(3, 5) ma.speedMaster(1, 128)",
         {"10.0.0.4 8000 s:/gma3/cmd s:Go+ Sequence 1.201", "10.0.0.4 8000 s:/gma3/cmd s:Goto Cue 5 Sequence 3",
          "10.0.0.4 8000 s:/gma3/cmd s:Master 3.1 At BPM 128.00"}},
        {"doduza.setTarget('10.0.0.5', 9000) doduza.blackout(0) doduza.next() doduza.holdMin(2, false)",
         {"10.0.0.5 9000 s:/casting/output-groups/0/blackout T", "10.0.0.5 9000 s:/casting/navigate/next T",
          "10.0.0.5 9000 s:/casting/output-groups/2/lock-min/hold F"}},
        {"pixera.setTarget('10.0.0.6', 1234) pixera.play(0) pixera.cue('T', 'C', 2) pixera.seek('T', 1, 'pause')",
         {"10.0.0.6 1234 s:/Pixera/Compound/setTransportModeOnTimelineAtIndex i:0 i:1",
          "10.0.0.6 1234 s:/Pixera/Compound/applyCueOnTimeline s:T s:C f:2.0",
          "10.0.0.6 1234 s:/Pixera/Compound/setCurrentTimeAndTransportModeOfTimelineInSeconds s:T f:1.0 i:2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script), c.sent) << c.script;
}

TEST_F(Libraries, RefusalsNameTheCallingScriptLineAndSendNothing) {
    struct Case {
        const char* script;
        const char* error;  // after "<chunk>:"
    };
    const Case cases[] = {
        {"\n\nresolume.triggerClip(0, 1)", "3: resolume: layer must be a whole number from 1, got 0"},
        {"resolume.triggerClip(1, 1.5)", "1: resolume: clip must be a whole number from 1, got 1.5"},
        {"resolume.layerOpacity(1, 0/0)", "1: resolume: opacity must be 0-1, got "},
        {"resolume.triggerColumn(math.huge)", "1: resolume: column must be a whole number from 1, got inf"},
        {"\nresolume.relative('/x', '/', 1)", "2: resolume: op must be \"+\", \"-\" or \"*\", got /"},
        {"resolume.dashboard(9, 1)", "1: resolume: dashboard link must be 1-8, got 9"},
        {"disguise.play()", "1: disguise: call disguise.setTarget(host, port) first"},
        {"disguise.setTarget('h')\ndisguise.cue(1, 2, 3, 4)",
         "2: disguise: a cue is 1 to 3 parts, like \"1.2.5\", got 4"},
        {"disguise.setTarget('h')\ndisguise.cue('1.x')", "2: disguise: cue parts must be whole numbers, got x"},
        {"ma.setTarget('h')\nma.go(1)", "2: ma: call ma.setTarget(host, port) first"},
        {"ma.setTarget('h', 1)\nma.go(2.5)", "2: ma: sequence must be a whole number, got 2.5"},
        {"ma.setTarget('h', 1)\nma.fader(201, 101)", "2: ma: percent must be 0-100, got 101"},
        {"doduza.setTarget('h')", "1: doduza: setTarget needs the port of Doduza's OSC input"},
        {"doduza.setTarget('h', 1)\ndoduza.navigate('forward')",
         "2: doduza: direction must be up, down, left, right, next or previous, got forward"},
        {"pixera.setTarget('h', 1)\npixera.play(-1)", "2: pixera: a timeline index is a whole number from 0, got -1"},
        {"pixera.setTarget('h', 1)\npixera.play('')", "2: pixera: timeline must be a name, got "},
        {"pixera.setTarget('h', 1)\npixera.seek('T', 1, 4)",
         "2: pixera: mode must be \"play\", \"pause\" or \"stop\" (or 1-3), got 4"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run(c.script).empty()) << c.script;
        const auto error = f.error_of(cue);
        ASSERT_TRUE(error) << c.script;
        EXPECT_NE(error->find(std::string(":") + c.error), std::string::npos) << c.script << "\n" << *error;
    }
}

}  // namespace
}  // namespace nv::scripting::test
