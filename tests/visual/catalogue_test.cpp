// The node catalogue: fixed entries, entries read from the module texts, lookups and operators.
#include "visual/catalogue.h"

#include <gtest/gtest.h>

#include <thread>

#include "visual/graph_builder.h"
#include "visual/graph_check.h"

using namespace nv::visual;

namespace {

const NodeCatalogue& fixture_catalogue() {
    static const NodeCatalogue c = build_node_catalogue(test::fixture_modules());
    return c;
}

const CatalogueEntry* find(const NodeCatalogue& c, std::string_view name) {
    for (const CatalogueEntry& e : c)
        if (e.name == name) return &e;
    return nullptr;
}

std::vector<std::string> names_with_prefix(const NodeCatalogue& c, std::string_view prefix) {
    std::vector<std::string> out;
    for (const CatalogueEntry& e : c)
        if (e.name.starts_with(prefix)) out.push_back(e.name.substr(prefix.size()));
    return out;
}

std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        auto e = s.find(", ", pos);
        if (e == std::string_view::npos) e = s.size();
        out.emplace_back(s.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

std::vector<CatalogueEntry> entries_of(std::string text, std::string key = "pixera") {
    return module_entries({std::move(key), std::move(text)});
}

}  // namespace

TEST(VisualCatalogue, ModuleTextsGiveTheirFunctionsInDeclarationOrder) {
    const NodeCatalogue& c = fixture_catalogue();
    ASSERT_EQ(c.size(), 139u);
    EXPECT_EQ(c[0].name, "sendOSC");
    EXPECT_EQ(c[24].name, "string.format");
    EXPECT_EQ(c[25].name, "resolume.send");
    const std::pair<const char*, const char*> modules[] = {
        {"resolume.",
         "send, setTarget, triggerClip, selectClip, triggerColumn, clearLayer, clearAll, layerOpacity, layerMaster, "
         "bypassLayer, master, tapTempo, resync, absolute, relative, speed, bypass, opacity, volume, pan, nextColumn, "
         "prevColumn, selectDeck, nextDeck, prevDeck, dashboard, record, crossfader, crossfaderA, crossfaderB, "
         "tempoPull, tempoPush, metronome, selectLayer, soloLayer, layerSpeed, layerVolume, layerPan, nextClip, "
         "prevClip, layerBlendMode, layerTransition, layerDashboard, clipPosition, clipSpeed, clipDirection, "
         "clipOpacity, clipCue, setClipCue, clipDashboard"},
        {"disguise.",
         "setTarget, send, play, playSection, loop, stop, returnToStart, nextSection, previousSection, nextTrack, "
         "previousTrack, fadeUp, fadeDown, hold, cue, floatCue, track, trackId, volume, brightness, speed"},
        {"ma.", "setTarget, cmd, go, goBack, gotoCue, off, goExecutor, offExecutor, fader, macro, page, speedMaster"},
        {"doduza.",
         "setTarget, send, blackout, lockMin, lockMax, holdBlackout, holdMin, holdMax, min, max, link, navigate, up, "
         "down, left, right, next, previous, navigateTo"},
        {"pixera.", "setTarget, send, play, pause, stop, toggle, cue, cueNumber, seek, opacity, param, assign"},
    };
    for (auto [prefix, list] : modules) EXPECT_EQ(names_with_prefix(c, prefix), split(list)) << prefix;
    for (const CatalogueEntry& e : c) {
        if (!e.name.starts_with("doduza.")) continue;
        EXPECT_EQ(e.group, "Doduza");
        EXPECT_TRUE(e.title.starts_with("Doduza ")) << e.title;
        EXPECT_EQ(e.optional_count, e.params.size());
        EXPECT_EQ(e.returns, ValueType::None);
    }
}

TEST(VisualCatalogue, TellingRowsOfTheModuleEntries) {
    using P = std::vector<CatalogueParam>;
    const CatalogueParam host{"host", "\"127.0.0.1\"", "IP address", ValueType::String};
    const CatalogueParam port{"port", "8000", "port", ValueType::Number};
    struct Row {
        const char* name;
        const char* title;
        P params;
        bool vararg;
        const char* help;
    };
    const Row rows[] = {
        {"resolume.setTarget",
         "Resolume set target",
         {host, port},
         false,
         "Where Resolume is. `port` defaults to 7000."},
        {"resolume.send",
         "Resolume send",
         {{"address", "\"\"", "", ValueType::String}},
         true,
         "Any OSC message to Resolume (address, then arguments)."},
        {"resolume.triggerClip",
         "Resolume trigger clip",
         {{"layer", "1", "", ValueType::Any}, {"clip", "1", "", ValueType::Any}},
         false,
         "Launch a clip."},
        {"resolume.crossfaderA", "Resolume crossfader a", {}, false, "Snap the crossfader to side A or B."},
        {"resolume.crossfaderB", "Resolume crossfader b", {}, false, ""},
        {"resolume.speed", "Resolume speed", {{"value", "1", "", ValueType::Any}}, false, "Composition speed, 0-1."},
        {"disguise.cue",
         "disguise cue",
         {},
         true,
         "Go to a cue by its tag: \"1\", \"1.2\" or \"1.2.5\", or the parts as numbers, cue(1, 2, 5). disguise takes "
         "the cue as 1 to 3 whole numbers. cue(1.2) works too, but as a number 1.10 is 1.1, so pass tags as strings."},
        {"disguise.track",
         "disguise track",
         {{"name", "\"\"", "", ValueType::String}},
         false,
         "Jump to a track by name, or by its track ID."},
        {"ma.setTarget",
         "grandMA3 set target",
         {host, port, {"address", "\"\"", "", ValueType::String}},
         false,
         "Where the console is: its IP, the OSC entry's port, and the command address (default /gma3/cmd, for an "
         "entry with prefix \"gma3\")."},
        {"ma.goBack", "grandMA3 go back", {{"seq", "1", "", ValueType::Any}}, false, "Sequences."},
        {"ma.off", "grandMA3 off", {{"seq", "1", "", ValueType::Any}}, false, "Sequences."},
        {"pixera.param",
         "PIXERA param",
         {{"path", "\"\"", "", ValueType::String}, {"value", "1", "", ValueType::Any}},
         false,
         "Any parameter by its path, e.g. pixera.param(\"Timeline 1.Layer 1.Opacity\", 0.5)."},
        {"pixera.stop", "PIXERA stop", {{"timeline", "1", "", ValueType::Any}}, false, "Timeline transport"},
        {"doduza.navigateTo",
         "Doduza navigate to",
         {{"direction", "1", "", ValueType::Any},
          {"value", "1", "", ValueType::Any},
          {"device", "1", "", ValueType::Any}},
         false,
         "Navigate to a position."},
        {"disguise.trackId",
         "disguise track id",
         {{"id", "1", "", ValueType::Any}},
         false,
         "Jump to a track by name, or by its track ID."},
    };
    for (const Row& r : rows) {
        const CatalogueEntry* e = find(fixture_catalogue(), r.name);
        ASSERT_TRUE(e) << r.name;
        EXPECT_EQ(e->title, r.title) << r.name;
        EXPECT_EQ(e->params, r.params) << r.name;
        EXPECT_EQ(e->vararg.type, r.vararg ? ValueType::Any : ValueType::None) << r.name;
        EXPECT_EQ(e->vararg.name, "arg");
        EXPECT_EQ(e->help, r.help) << r.name;
    }
}

TEST(VisualCatalogue, DocCommentRules) {
    auto e = entries_of(
        "local M = {}\n"
        "-- Doc of a.\n"
        "function M.a() end\n"
        "function M.b() end\n"           // right below: shares a's help
        "local function helper() end\n"  // any other statement empties the carried help
        "function M.c() end\n"
        "function M:method() end\n"  // methods and three-part names give no entry
        "function M.x.y() end\n"
        "-- first\n"
        "--\n"
        "-- ------\n"
        "-- second\n"
        "function M.d() end\n"
        "-- dropped\n"
        "\n"
        "-------\n"  // after a blank line: clears "dropped", then is dropped itself
        "function M.e() end\n"
        "-- x\n"
        "\n"
        "\n"
        "--[[ long comments are ignored ]]\n"
        "function M.f() end\n"
        "return M\n");
    ASSERT_EQ(e.size(), 6u);
    // e: the separator was dropped, so no blank line stands between it and e, which keeps d's help.
    const char* helps[] = {"Doc of a.", "Doc of a.", "", "first second", "first second", "x"};
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].help, helps[i]) << e[i].name;
    EXPECT_EQ(e[0].name, "pixera.a");
}

TEST(VisualCatalogue, ModuleParametersTitlesAndBrokenTexts) {
    auto e = entries_of("local M = {}\nfunction M.setTargetX(clipName, hostname, Port, layer, IP, cmdText, ...) end\n",
                        "other");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].title, "Modules set target x");
    EXPECT_EQ(e[0].group, "Modules");
    const std::vector<CatalogueParam> want{{"clipName", "\"\"", "", ValueType::String},
                                           {"hostname", "\"\"", "", ValueType::String},
                                           {"Port", "8000", "port", ValueType::Number},
                                           {"layer", "1", "", ValueType::Any},
                                           {"IP", "\"127.0.0.1\"", "IP address", ValueType::String},
                                           {"cmdText", "\"\"", "", ValueType::String}};
    EXPECT_EQ(e[0].params, want);
    EXPECT_EQ(e[0].vararg, (CatalogueParam{"arg", "1", "argument", ValueType::Any}));
    EXPECT_EQ(e[0].optional_count, 6u);
    EXPECT_TRUE(entries_of("local M = {}\nfunction M.a( end\nfunction M.b() end\nreturn M\n").empty());

    std::vector<ModuleText> with_broken = test::fixture_modules();
    with_broken[1].text += "\nfunction (";
    EXPECT_EQ(build_node_catalogue(with_broken).size(), 139u - 21u);
}

TEST(VisualCatalogue, LookupsFindCatalogueEventScriptAndUnknownNames) {
    ScriptFunctionTable script;
    add_script_function(script, "myHelper", std::vector<std::string_view>{"a"});
    add_script_function(script, "print", std::vector<std::string_view>{});
    const NodeCatalogue& c = fixture_catalogue();

    CallSignature s = catalogue_entry_for(c, script, "sendOSC");
    EXPECT_EQ(s.title, "Send OSC");
    EXPECT_EQ(s.params, (std::vector<SignatureParam>{{"address", "\"/cue\"", ValueType::String}}));
    EXPECT_EQ(s.vararg, (SignatureParam{"arg", "1", ValueType::Any}));
    EXPECT_EQ(s.optional_count, 0u);
    EXPECT_EQ(s.source, SignatureSource::Catalogue);

    s = catalogue_entry_for(c, script, "print");  // the catalogue wins over the script's own print
    EXPECT_TRUE(s.params.empty());
    EXPECT_EQ(s.vararg, (SignatureParam{"value", "\"hello\"", ValueType::Any}));
    EXPECT_EQ(s.source, SignatureSource::Catalogue);

    for (const char* m : {"math.max", "math.min"}) {
        s = catalogue_entry_for(c, script, m);
        EXPECT_EQ(s.params, (std::vector<SignatureParam>{{"x", "0", ValueType::Number}}));
        EXPECT_EQ(s.vararg, (SignatureParam{"x", "1", ValueType::Number}));
    }
    s = catalogue_entry_for(c, script, "table.insert");
    ASSERT_EQ(s.params.size(), 3u);
    EXPECT_EQ(s.params[1].name, "value");
    EXPECT_EQ(s.params[2].name, "value");
    EXPECT_EQ(s.optional_count, 1u);

    s = catalogue_entry_for(c, script, "resolume.triggerClip");
    EXPECT_EQ(s.optional_count, 2u);
    EXPECT_FALSE(s.vararg);

    s = catalogue_entry_for(c, script, "onDeckSelected");
    EXPECT_EQ(s.title, "onDeckSelected()");
    EXPECT_EQ(s.params, (std::vector<SignatureParam>{{"deck", "1", ValueType::Number}}));
    EXPECT_FALSE(s.vararg);
    EXPECT_EQ(s.source, SignatureSource::EventHandler);

    s = catalogue_entry_for(c, script, "myHelper");
    EXPECT_EQ(s.source, SignatureSource::ScriptFunction);
    EXPECT_EQ(s.params.size(), 1u);

    s = catalogue_entry_for(c, script, "SendOSC");  // byte for byte
    EXPECT_EQ(s.title, "SendOSC()");
    EXPECT_TRUE(s.params.empty());
    EXPECT_EQ(s.vararg, (SignatureParam{"arg", "0", ValueType::Any}));
    EXPECT_EQ(s.source, SignatureSource::Unknown);

    ASSERT_EQ(event_docs().size(), 4u);
    EXPECT_EQ(event_docs()[1].params.size(), 4u);
    EXPECT_EQ(event_docs()[1].params[1].default_text, "\"\"");
}

TEST(VisualCatalogue, DefaultArgumentsOfANewCallNode) {
    ScriptFunctionTable none;
    auto rows = default_call_arguments(none, *find(fixture_catalogue(), "sendOSCDest"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].value, "127.0.0.1");
    EXPECT_EQ(rows[0].quote, "\"");
    EXPECT_EQ(rows[1].value, "8000");
    EXPECT_FALSE(rows[1].quotable);  // a Number parameter with an unquoted value
    EXPECT_EQ(rows[3].name, "arg");
    EXPECT_TRUE(rows[3].quotable);
}

TEST(VisualCatalogue, OperatorSymbolsAndLabels) {
    const std::pair<const char*, const char*> symbols[] = {
        {"binop:~=:", "\u2260"}, {"unop:-:", "\u2212"},   {"binop:-:p", "\u2212"}, {"binop:..:p", ".."},
        {"binop:==:", "="},      {"binop:<=:", "\u2264"}, {"binop:>=:", "\u2265"}, {"binop:*:", "\u00D7"},
        {"binop:/:", "\u00F7"},  {"other:-:", "-"},       {"unop:#:", "#"},        {"", ""},
    };
    for (auto [kind, sym] : symbols) EXPECT_EQ(operator_symbol(kind), sym) << kind;
    struct L {
        const char* op;
        bool unary;
        const char* label;
    };
    const L labels[] = {{">=", false, ">=   at least"},
                        {"-", true, "-   negate"},
                        {"-", false, "-   subtract"},
                        {"#", true, "#   length"},
                        {"#", false, "#"},
                        {"~", true, "~   bitwise not"},
                        {"~", false, "~"},
                        {"and", false, "and"},
                        {"not", true, "not"},
                        {"&", false, "&"},
                        {"..", false, "..   join"},
                        {"", false, ""}};
    for (const L& l : labels) EXPECT_EQ(operator_label(l.op, l.unary), l.label) << l.op;
}

namespace {
std::vector<ModuleText> fixture_source() { return test::fixture_modules(); }
}  // namespace

TEST(VisualCatalogue, ProcessCatalogueIsBuiltOnceFromItsSource) {
    // CTest runs each test in a process of its own; a run of the whole program may have built it.
    if (!set_module_text_source(&fixture_source)) GTEST_SKIP() << "catalogue already built in this process";
    std::vector<const NodeCatalogue*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &node_catalogue(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &node_catalogue());
    EXPECT_EQ(node_catalogue().size(), 139u);
    EXPECT_FALSE(set_module_text_source(nullptr));
    EXPECT_EQ(catalogue_entry_for({}, "pixera.play").source, SignatureSource::Catalogue);
}
