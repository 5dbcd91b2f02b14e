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

// One call of every function each library declares, in declaration order.
TEST_F(Libraries, EveryFunctionSendsItsMessage) {
    struct Case {
        std::string call;
        std::vector<std::string> sent;
    };
    auto at = [](const std::string& target) {
        return [target](const std::string& address, const std::string& args = "") {
            return target + " s:" + address + (args.empty() ? "" : " " + args);
        };
    };
    auto r = at("127.0.0.1 7000");
    auto press = [&](const std::string& address) {
        return std::vector<std::string>{r(address, "i:0"), r(address, "i:1")};
    };
    const std::string layer = "/composition/layers/3", clip = "/composition/layers/3/clips/4";
    const std::vector<Case> resolume = {
        {"send('/any', 1, 'x')", {r("/any", "i:1 s:x")}},
        {"setTarget('127.0.0.1')", {}},
        {"triggerClip(3, 4)", press(clip + "/connect")},
        {"selectClip(3, 4)", press(clip + "/select")},
        {"triggerColumn(2)", press("/composition/columns/2/connect")},
        {"clearLayer(3)", press(layer + "/clear")},
        {"clearAll()", press("/composition/disconnectall")},
        {"layerOpacity(3, 0.5)", {r(layer + "/video/opacity", "f:0.5")}},
        {"layerMaster(3, 0)", {r(layer + "/master", "f:0.0")}},
        {"bypassLayer(3, true)", {r(layer + "/bypassed", "i:1")}},
        {"master(1)", {r("/composition/master", "f:1.0")}},
        {"tapTempo()", press("/composition/tempocontroller/tempotap")},
        {"resync()", press("/composition/tempocontroller/resync")},
        {"absolute('/composition/tempocontroller/tempo', 128)",
         {r("/composition/tempocontroller/tempo", "s:a f:128.0")}},
        {"relative('/x', '*', 2)", {r("/x", "s:* f:2.0")}},
        {"speed(0.25)", {r("/composition/speed", "f:0.25")}},
        {"bypass(false)", {r("/composition/bypassed", "i:0")}},
        {"opacity(0.5)", {r("/composition/video/opacity", "f:0.5")}},
        {"volume(0.5)", {r("/composition/audio/volume", "f:0.5")}},
        {"pan(0.5)", {r("/composition/audio/pan", "f:0.5")}},
        {"nextColumn()", press("/composition/connectnextcolumn")},
        {"prevColumn()", press("/composition/connectprevcolumn")},
        {"selectDeck(2)", press("/composition/decks/2/select")},
        {"nextDeck()", press("/composition/selectnextdeck")},
        {"prevDeck()", press("/composition/selectprevdeck")},
        {"dashboard(8, 1)", {r("/composition/dashboard/link8", "f:1.0")}},
        {"record()", press("/composition/recorder/record")},
        {"crossfader(0)", {r("/composition/crossfader/phase", "f:0.0")}},
        {"crossfaderA()", press("/composition/crossfader/sidea")},
        {"crossfaderB()", press("/composition/crossfader/sideb")},
        {"tempoPull(true)", {r("/composition/tempocontroller/tempopull", "i:1")}},
        {"tempoPush(nil)", {r("/composition/tempocontroller/tempopush", "i:0")}},
        {"metronome(1)", {r("/composition/tempocontroller/metronome", "i:1")}},
        {"selectLayer(3)", press(layer + "/select")},
        {"soloLayer(3, true)", {r(layer + "/solo", "i:1")}},
        {"layerSpeed(3, 0.5)", {r(layer + "/speed", "f:0.5")}},
        {"layerVolume(3, 0.5)", {r(layer + "/audio/volume", "f:0.5")}},
        {"layerPan(3, 0.5)", {r(layer + "/audio/pan", "f:0.5")}},
        {"nextClip(3)", press(layer + "/connectnextclip")},
        {"prevClip(3)", press(layer + "/connectprevclip")},
        {"layerBlendMode(3, 3)", {r(layer + "/video/mixer/blendmode", "i:3")}},
        {"layerTransition(3, 0.5)", {r(layer + "/transition/duration", "f:0.5")}},
        {"layerDashboard(3, 2, 0.5)", {r(layer + "/dashboard/link2", "f:0.5")}},
        {"clipPosition(3, 4, 1)", {r(clip + "/transport/position", "f:1.0")}},
        {"clipSpeed(3, 4, 0.5)", {r(clip + "/transport/position/behaviour/speed", "f:0.5")}},
        {"clipDirection(3, 4, 2)", {r(clip + "/transport/position/behaviour/playdirection", "i:2")}},
        {"clipOpacity(3, 4, 0.5)", {r(clip + "/video/opacity", "f:0.5")}},
        {"clipCue(3, 4, 6)", press(clip + "/transport/cuepoints/jumpparams/jump6")},
        {"setClipCue(3, 4, 1)", press(clip + "/transport/cuepoints/setparams/set1")},
        {"clipDashboard(3, 4, 1, 0.5)", {r(clip + "/dashboard/link1", "f:0.5")}},
    };
    auto d = at("10.0.0.1 7401");
    auto show = [&](const std::string& word, const std::string& args = "") {
        return d("/d3/showcontrol/" + word, args);
    };
    const std::vector<Case> disguise = {
        {"setTarget('10.0.0.1')", {}},
        {"send('custom', 1)", {show("custom", "i:1")}},
        {"play()", {show("play")}},
        {"playSection()", {show("playsection")}},
        {"loop()", {show("loop")}},
        {"stop()", {show("stop")}},
        {"returnToStart()", {show("returntostart")}},
        {"nextSection()", {show("nextsection")}},
        {"previousSection()", {show("previoussection")}},
        {"nextTrack()", {show("nexttrack")}},
        {"previousTrack()", {show("previoustrack")}},
        {"fadeUp()", {show("fadeup")}},
        {"fadeDown()", {show("fadedown")}},
        {"hold()", {show("hold")}},
        {"cue(1.2)", {show("cue", "i:1 i:2")}},
        {"floatCue(1.25)", {show("floatcue", "f:1.25")}},
        {"track('Intro')", {show("trackname", "s:Intro")}},
        {"trackId(7)", {show("trackid", "s:7")}},
        {"volume(0.5)", {show("volume", "f:0.5")}},
        {"brightness(1)", {show("brightness", "f:1.0")}},
        {"speed(2)", {show("speed", "f:2.0")}},
    };
    auto m = [&](const std::string& line) { return std::vector<std::string>{"10.0.0.4 8000 s:/gma3/cmd s:" + line}; };
    const std::vector<Case> ma = {
        {"setTarget('10.0.0.4', 8000)", {}},
        {"cmd('Clear')", m("Clear")},
        {"go(3)", m("Go+ Sequence 3")},
        {"goBack('1.201')", m("Go- Sequence 1.201")},
        {"gotoCue(3, 5.5)", m("Goto Cue 5.5 Sequence 3")},
        {"off(3.0)", m("Off Sequence 3")},
        {"goExecutor(201)", m("Go+ Executor 201")},
        {"offExecutor('1.201')", m("Off Executor 1.201")},
        {"fader(201, 50)", m("FaderMaster Executor 201 At 50")},
        {"macro(4)", m("Go+ Macro 4")},
        {"page(2)", m("Page 2")},
        {"speedMaster(1, 128)", m("Master 3.1 At BPM 128.00")},
    };
    auto z = at("10.0.0.5 9000");
    const std::string group = "/casting/output-groups/2";
    const std::vector<Case> doduza = {
        {"setTarget('10.0.0.5', 9000)", {}},
        {"send('/any', 1.5)", {z("/any", "f:1.5")}},
        {"blackout(2)", {z(group + "/blackout", "T")}},
        {"lockMin(2)", {z(group + "/lock-min", "T")}},
        {"lockMax(2)", {z(group + "/lock-max", "T")}},
        {"holdBlackout(2, true)", {z(group + "/blackout/hold", "T")}},
        {"holdMin(2, false)", {z(group + "/lock-min/hold", "F")}},
        {"holdMax(2, 1)", {z(group + "/lock-max/hold", "T")}},
        {"min(2, 0.25)", {z(group + "/min", "f:0.25")}},
        {"max(2, 1)", {z(group + "/max", "f:1.0")}},
        {"link(1, 2)", {z("/casting/layers/1/link/2", "T")}},
        {"navigate('left', 'abc-123')", {z("/device/abc-123/casting/navigate/left", "T")}},
        {"up()", {z("/casting/navigate/up", "T")}},
        {"down()", {z("/casting/navigate/down", "T")}},
        {"left()", {z("/casting/navigate/left", "T")}},
        {"right()", {z("/casting/navigate/right", "T")}},
        {"next()", {z("/casting/navigate/next", "T")}},
        {"previous('dev')", {z("/device/dev/casting/navigate/previous", "T")}},
        {"navigateTo('next', 0.5)", {z("/casting/navigate/next", "f:0.5")}},
    };
    auto x = at("10.0.0.6 1234");
    auto compound = [&](const std::string& method, const std::string& args) {
        return std::vector<std::string>{x("/Pixera/Compound/" + method, args)};
    };
    const std::vector<Case> pixera = {
        {"setTarget('10.0.0.6', 1234)", {}},
        {"send('/Pixera/Other', 1)", {x("/Pixera/Other", "i:1")}},
        {"play('Timeline 1')", compound("setTransportModeOnTimeline", "s:Timeline 1 i:1")},
        {"pause(0)", compound("setTransportModeOnTimelineAtIndex", "i:0 i:2")},
        {"stop('T')", compound("setTransportModeOnTimeline", "s:T i:3")},
        {"toggle('T')", compound("toggleTransport", "s:T")},
        {"cue('T', 'C')", compound("applyCueOnTimeline", "s:T s:C")},
        {"cueNumber('T', 3, 0.5)", compound("applyCueNumberOnTimeline", "s:T i:3 f:0.5")},
        {"seek('T', 10)", compound("setCurrentTimeOfTimelineInSeconds", "s:T f:10.0")},
        {"opacity('T', 0.5)", compound("setOpacityOnTimeline", "s:T f:0.5")},
        {"param('Timeline 1.Layer 1.Opacity', 0.5)", compound("setParamValue", "s:Timeline 1.Layer 1.Opacity f:0.5")},
        {"assign('Media/clip.mp4', 'Screen/Layer 1')",
         compound("assignResourceToLayer", "s:Media/clip.mp4 s:Screen/Layer 1")},
    };
    const std::pair<const char*, const std::vector<Case>*> libraries[] = {
        {"resolume", &resolume}, {"disguise", &disguise}, {"ma", &ma}, {"doduza", &doduza}, {"pixera", &pixera}};
    for (const auto& [name, cases] : libraries) {
        std::string declared;
        for (const Case& c : *cases) {
            const std::string script = std::string(name) + "." + c.call;
            EXPECT_EQ(run(script), c.sent) << script;
            EXPECT_FALSE(f.error_of(cue)) << script << ": " << f.error_of(cue).value_or("");
            declared += c.call.substr(0, c.call.find('(')) + " ";
        }
        // The table follows the library's own declarations, in order.
        std::string in_text;
        for (const LibraryText& l : builtin_library_texts()) {
            if (l.key != name) continue;
            std::size_t at_pos = 0;
            while ((at_pos = l.text.find("\nfunction M.", at_pos)) != std::string_view::npos) {
                at_pos += 12;
                in_text += std::string(l.text.substr(at_pos, l.text.find('(', at_pos) - at_pos)) + " ";
            }
        }
        EXPECT_EQ(declared, in_text) << name;
    }
}

// Before setTarget every function of the four libraries without a default target raises its
// library's message, at the calling script's line, and sends nothing.
TEST_F(Libraries, MissingTargetsRaise) {
    const std::pair<const char*, std::vector<const char*>> libraries[] = {
        {"disguise", {"send('x')",   "play()",          "playSection()", "loop()",
                      "stop()",      "returnToStart()", "nextSection()", "previousSection()",
                      "nextTrack()", "previousTrack()", "fadeUp()",      "fadeDown()",
                      "hold()",      "cue('1')",        "floatCue(1)",   "track('a')",
                      "trackId(1)",  "volume(1)",       "brightness(1)", "speed(1)"}},
        {"ma",
         {"cmd('x')", "go(1)", "goBack(1)", "gotoCue(1, 1)", "off(1)", "goExecutor(1)", "offExecutor(1)", "fader(1, 1)",
          "macro(1)", "page(1)", "speedMaster(1, 120)"}},
        {"doduza",
         {"send('/x')", "blackout(0)", "lockMin(0)", "lockMax(0)", "holdBlackout(0, true)", "holdMin(0, true)",
          "holdMax(0, true)", "min(0, 1)", "max(0, 1)", "link(0, 0)", "navigate('up')", "up()", "down()", "left()",
          "right()", "next()", "previous()", "navigateTo('up', 1)"}},
        {"pixera",
         {"send('/x')", "play('T')", "pause('T')", "stop('T')", "toggle('T')", "cue('T', 'C')", "cueNumber('T', 1)",
          "seek('T', 1)", "opacity('T', 1)", "param('p', 1)", "assign('r', 'l')"}},
    };
    for (const auto& [name, calls] : libraries) {
        for (const char* call : calls) {
            const std::string script = std::string("\n") + name + "." + call;
            EXPECT_TRUE(run(script).empty()) << script;
            const std::string message = std::string(":2: ") + name + ": call " + name + ".setTarget(host, port) first";
            EXPECT_NE(f.error_of(cue).value_or("").find(message), std::string::npos) << script << "\n"
                                                                                     << f.error_of(cue).value_or("");
        }
    }
    // A grandMA3 target without a port is no target.
    run("ma.setTarget('10.0.0.1')\nma.go(1)");
    EXPECT_NE(f.error_of(cue).value_or("").find(":2: ma: call ma.setTarget(host, port) first"), std::string::npos);
}

// A user's function named like an API function lands in `user` and leaves the API alone.
TEST(LibrariesExtensions, AnExtensionNamedLikeAnApiFunctionLandsInUser) {
    EngineFixture f(false);
    std::filesystem::create_directories(f.config.path() / "scripts");
    std::ofstream(f.config.path() / "scripts" / "extensions.lua")
        << "function sendOSCDest(...) record('user version') end\nfunction blackout() doduza.blackout(0) end\n";
    Lines recorded;
    f.extra_api = {{"sendOSCDest", record_osc, &recorded}};
    f.load_builtin_libraries = true;
    f.start();
    f.set_script(1, "doduza.setTarget('h', 1) user.blackout() user.sendOSCDest() sendOSCDest('a', 2, '/b')");
    f.settle_commands();
    f.fire(1);
    f.settle_events();
    EXPECT_FALSE(f.error_of(1)) << f.error_of(1).value_or("");
    EXPECT_EQ(recorded.all(), (std::vector<std::string>{"h 1 s:/casting/output-groups/0/blackout T", "a 2 s:/b"}));
    EXPECT_TRUE(f.recorded.wait_for_line("user version"));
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
