// Regenerated scripts do what the originals do: both run under lua5.4 with every catalogue and
// module function recording its name and arguments, then the four event handlers are called.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"
#include "visual/codegen.h"
#include "visual/graph_check.h"
#include "visual/lua_to_graph.h"
#include "visual/run_command.h"

using namespace nv::visual;

namespace {

// Stock functions (print, table.insert, math.floor …) record and then run; the viewer's API and
// the modules' functions only record.
std::string recording_prelude(const NodeCatalogue& catalogue) {
    std::string s = R"lua(local trace = {}
-- The prelude's own helpers, taken before anything is replaced by a recorder.
local format, concat, select, type, tostring, gmatch, write, pcall, unpack, rawget, ipairs =
    string.format, table.concat, select, type, tostring, string.gmatch, io.write, pcall, table.unpack, rawget, ipairs
local function show(v)
    if type(v) == "string" then return format("%q", v) end
    if type(v) == "table" or type(v) == "function" then return type(v) end
    return tostring(v)
end
local function recorder(name, original)
    return function(...)
        local parts = {}
        for i = 1, select("#", ...) do parts[#parts + 1] = show((select(i, ...))) end
        trace[#trace + 1] = name .. "(" .. concat(parts, ", ") .. ")"
        if original then return original(...) end
    end
end
local function install(path)
    local t, last = _G, nil
    for part in gmatch(path, "[^.]+") do
        if last then
            if type(t[last]) ~= "table" then t[last] = {} end
            t = t[last]
        end
        last = part
    end
    if last == "print" and t == _G then t[last] = recorder(path, nil) return end
    t[last] = recorder(path, t[last])
end
)lua";
    std::set<std::string> names;
    for (const auto& e : catalogue) names.insert(e.name);
    for (const auto& n : names) s += "install(\"" + n + "\")\n";
    s += R"lua(local chunk, err = loadfile(arg[1])
if not chunk then write("load error\n") return end
local ok = pcall(chunk)
trace[#trace + 1] = ok and "ran" or "error"
local samples = {
    { "onBeat", 1, 4, 128 }, { "onMeta", 1, "something", "Artist", "Album" }, { "onLive", true },
    { "onDeckSelected", 2 },
}
for _, s in ipairs(samples) do
    local f = rawget(_G, s[1])
    if type(f) == "function" then
        local ok2 = pcall(f, unpack(s, 2))
        trace[#trace + 1] = s[1] .. (ok2 and " ran" or " error")
    end
end
write(concat(trace, "\n"), "\n")
)lua";
    return s;
}

// Random scripts: API calls in ifs and loops, locals, helper functions and event handlers.
class ScriptMaker {
public:
    explicit ScriptMaker(unsigned seed) : rng_(seed) {}

    std::string script() {
        std::string s = "local t = {}\nlocal n = 0\n";
        vars_ = {"n"};
        for (int i = 0, k = pick(3, 8); i < k; ++i) s += statement(0, 0);
        s += "local function helper(a, b)\n" + block(1, 1) + "    return a + b\nend\n";
        helper_ = true;
        for (int i = 0, k = pick(2, 5); i < k; ++i) s += statement(0, 0);
        const char* handlers[] = {"function onBeat(deck, beat, bpm)\n", "function onMeta(deck, title, artist, album)\n",
                                  "function onLive(live)\n", "function onDeckSelected(deck)\n"};
        for (const char* h : handlers)
            if (pick(0, 3)) s += std::string(h) + block(1, 1) + "end\n";
        return s;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string var() { return vars_[static_cast<std::size_t>(pick(0, static_cast<int>(vars_.size()) - 1))]; }
    std::string number_expr(int depth) {
        switch (depth > 2 ? pick(0, 1) : pick(0, 7)) {
            case 0:
                return std::to_string(pick(0, 9));
            case 1:
                return var();
            case 2:
                return number_expr(depth + 1) + " + " + number_expr(depth + 1);
            case 3:
                return "(" + number_expr(depth + 1) + " - " + number_expr(depth + 1) + ") * " + number_expr(depth + 1);
            case 4:
                return "-" + var();
            case 5:
                return helper_ ? "helper(" + number_expr(depth + 1) + ", 1)" : "2 ^ 2";
            case 6:
                return "math.floor(" + number_expr(depth + 1) + " / 3)";
            default:
                return "#{ 1, 2, " + number_expr(depth + 1) + " }";
        }
    }
    std::string condition() {
        switch (pick(0, 3)) {
            case 0:
                return number_expr(1) + " > " + std::to_string(pick(0, 5));
            case 1:
                return "not (" + var() + " == 2)";
            case 2:
                return var() + " < 3 and " + var() + " ~= 1";
            default:
                return "(" + var() + " >= 1 or " + var() + " < -1)";
        }
    }
    std::string pad(int level) { return std::string(static_cast<std::size_t>(level) * 4, ' '); }
    std::string block(int level, int depth) {
        std::string s;
        for (int i = 0, k = pick(1, 3); i < k; ++i) s += statement(level, depth);
        return s;
    }
    std::string statement(int level, int depth) {
        const std::string p = pad(level);
        const int kind = depth >= 3 ? pick(0, 3) : pick(0, 12);
        switch (kind) {
            case 0:
                return p + "sendOSC(\"/x/" + std::to_string(pick(0, 9)) + "\", " + number_expr(0) + ")\n";
            case 1:
                return p + "sendArtnet(0, " + number_expr(0) + ", 255) -- dmx\n";
            case 2: {
                std::string v = "v" + std::to_string(vars_.size());
                std::string s = p + "local " + v + " = " + number_expr(0) + "\n";
                if (depth == 0) vars_.push_back(v);
                return s;
            }
            case 3:
                return p + "n = " + number_expr(0) + "\n";
            case 4:
                return p + "if " + condition() + " then\n" + block(level + 1, depth + 1) + p + "elseif " + condition() +
                       " then\n" + block(level + 1, depth + 1) + p + "else\n" + block(level + 1, depth + 1) + p +
                       "end\n";
            case 5:
                return p + "for i = 1, " + std::to_string(pick(1, 3)) + " do\n" + block(level + 1, depth + 1) + p +
                       "end\n";
            case 6:
                return p + "for k, v in ipairs({ 4, 5, " + number_expr(1) + " }) do\n" + pad(level + 1) +
                       "print(k, v)\n" + block(level + 1, depth + 1) + p + "end\n";
            case 7:
                return p + "for k, v in pairs({ 7, 8 }) do\n" + pad(level + 1) + "sendMidiNote(1, k, v)\n" + p +
                       "end\n";
            case 8: {
                return p + "do\n" + pad(level + 1) + "local w = 0\n" + pad(level + 1) + "while w < 2 do\n" +
                       pad(level + 2) + "w = w + 1\n" + block(level + 2, depth + 2) + pad(level + 1) + "end\n" + p +
                       "end\n";
            }
            case 9:
                return p + "repeat\n" + pad(level + 1) + "n = n + 1\n" + pad(level + 1) + "if n > 4 then break end\n" +
                       p + "until n > 2\n";
            case 10:
                return p + "t.f" + std::to_string(pick(0, 3)) + " = " + number_expr(0) + "\n" + p +
                       "print(t.f0, t[\"f1\"])\n";
            case 11:
                return p + "-- a note\n" + p + "table.insert(t, " + number_expr(0) + ")\n" + p + "print(#t)\n";
            default:
                return p + "setLiveDeck(" + number_expr(0) + ")\n";
        }
    }

    std::mt19937 rng_;
    std::vector<std::string> vars_;
    bool helper_ = false;
};

// Every node kind in one script, with comments and a not-connected chain.
const char* const every_kind = R"lua(-- every node kind
local lights = { 1, 2, front = 3 }
local a, b = 1
b = 2
a, b = b, a
lights.front = lights[1] + #lights * -a
local text = "x" .. tostring(a) .. [[long
string]]
local function add(x, y) -- helper
    return x + y, nil
end
function onBeat(deck, beat, bpm)
    if beat % 4 == 0 and not (deck ~= 1) then
        sendOSC("/beat", beat, bpm // 2, 2 ^ 3)
    elseif beat > 2 then
        for i = 1, 3, 2 do
            sendMidiCC(1, i, add(i, 1))
        end
    else
        for k, v in ipairs(lights) do print(k, v) end
    end
    for k in pairs({ 5 }) do print(k) end
    for w in string.gmatch("a b", "%a") do print(w) end
    local n = 0
    while true do
        n = n + 1
        if n > 2 then break end
    end
    repeat n = n - 1 until n <= 0
    do
        local t = setmetatable({}, { __index = function(_, key) return key end })
        print(t.anything, (add(1, 2)))
    end
    goto skip
    print("never")
    ::skip::
end
function onMeta(deck, title, artist, album)
    if fuzzyMatch(title, "something") then ma.go(1) end
    resolume.triggerClip(1, deck)
end
function onLive(live) setLiveDeck(live and 1 or 2) end
print(text, add(2, 3))
--[==[ graph: not connected (nodes the Graph view keeps; this doesn't run)
do
    print("kept")
end
__value(1 + 2)
]==]
)lua";

const char* const example_cue_script = R"lua(
-- Example Lua script for Nembra Viewer

-- Address, Value, Arg1-N
sendOSC("/example/address", 1, 2, 3)

-- Example with destination
sendOSCDest("127.0.0.1", 9000, "/example", 1, 2, 3)

-- Universe, Address, Value
sendArtnet(1, 0, 255)

-- UDP: IP, Port, then a string or a table of bytes
sendUDP("127.0.0.1", 9100, "PLAY\r\n")
-- sendUDP("127.0.0.1", 9100, {0x01, 0xFF})

-- sACN: Universe (1-63999), Channel (1-512), Value. Each universe keeps its
-- channels and keeps being sent (every second) until stopSACN(universe), so
-- these are commented out: uncomment once you mean to drive a rig.
-- sendSACN(1, 1, 255)
-- Several channels at once, starting at channel 10
-- sendSACNFrame(1, {255, 128, 0}, 10)
-- Optional: unicast a universe instead of multicast
-- setSACNDestination(1, "10.0.0.50")

-- Resolume Arena (OSC input on, port 7000): layer 1, clip 3
-- resolume.setTarget("127.0.0.1", 7000)
-- resolume.triggerClip(1, 3)

-- disguise transport (OSC): set its IP and OSC port once, then e.g.
-- disguise.setTarget("10.0.0.30", 7401)
-- disguise.cue("1.2")

-- grandMA3 (OSC entry with prefix gma3, Receive Command on): IP and port once
-- ma.setTarget("10.0.0.40", 8000)
-- ma.go(3)                       -- Go+ Sequence 3
-- ma.cmd("Goto Cue 5 Sequence 3")  -- any command line

-- Midi: Channel (1-16), Note, Velocity (sends Note On then Note Off)
sendMidiNote(1, 60, 127)

-- Midi: Channel (1-16), Controller, Value
sendMidiCC(1, 1, 127)

-- Decks: the live deck, and the deck Timecode B follows (0 = off)
setLiveDeck(1)
setTimecodeBDeck(2)
)lua";

const char* const example_global_script = R"lua(
-- Implementable lua functions
local title1 = "something"
function onMeta(deck, title, artist, album)
-- Your code here
-- Example with destination. fuzzyMatch(title, title1) would also match
-- "Something (Extended Mix)" or "something!"; fuzzyFind(title, cues) finds the
-- entry of a table of cues whose title is closest.
if title == title1 then
    sendOSCDest("127.0.0.1", 9000, "/example", title, artist, album)
end

end

function onBeat(deck, beat, bpm)
-- Your code here
end

function onLive(live)
-- Your code here
end

)lua";

}  // namespace

TEST(CodegenTrace, RegeneratedScriptsRecordTheSameCalls) {
    if (std::system("lua5.4 -v >/dev/null 2>&1") != 0 || std::system("luac5.4 -v >/dev/null 2>&1") != 0)
        NV_SKIP_WITHOUT_PEER() << "lua5.4 not installed";
    const NodeCatalogue catalogue = build_node_catalogue(test::fixture_modules());
    std::vector<std::pair<std::string, std::string>> scripts = {
        {"cue example", example_cue_script}, {"global example", example_global_script}, {"every kind", every_kind}};
    for (unsigned seed = 1; seed <= 150; ++seed)
        scripts.emplace_back("random seed " + std::to_string(seed), ScriptMaker(seed).script());

    nv::test::TempDir dir;
    nv::test::write_file(dir / "prelude.lua", recording_prelude(catalogue));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto& [name, text] = scripts[i];
        ParsedScript parsed = graph_from_lua_source(text, catalogue);
        ASSERT_TRUE(parsed.errors.empty()) << name << ": " << parsed.errors.front() << "\n" << text;
        nv::test::write_file(dir / ("o" + std::to_string(i) + ".lua"), text);
        nv::test::write_file(dir / ("g" + std::to_string(i) + ".lua"), generate_lua_from_graph(parsed.graph).code);
    }
    // One process per script, four at a time; each writes its trace next to it.
    test::run_command("cd '" + dir.path().string() +
                      "' && ls | grep -E '^[og][0-9]+\\.lua$' | xargs -P 4 -n 1 sh -c "
                      "'luac5.4 -p -- \"$0\" > \"$0.p\" 2>&1; lua5.4 prelude.lua \"$0\" > \"$0.trace\" 2>&1'");
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string o = "o" + std::to_string(i) + ".lua", g = "g" + std::to_string(i) + ".lua";
        EXPECT_EQ(nv::test::read_file(dir / (g + ".p")), "") << scripts[i].first << ": luac5.4 rejects the output";
        const std::string original = nv::test::read_file(dir / (o + ".trace"));
        // The script and its handlers run to the end, so the traces compare whole runs.
        EXPECT_TRUE(original.ends_with("ran\n") && original.find("error") == std::string::npos)
            << scripts[i].first << ":\n"
            << original;
        EXPECT_EQ(nv::test::read_file(dir / (g + ".trace")), original) << scripts[i].first << "\n--- original\n"
                                                                       << scripts[i].second << "--- regenerated\n"
                                                                       << nv::test::read_file(dir / g);
    }
}
