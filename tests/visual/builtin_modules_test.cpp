// The catalogue built from the integration libraries the program ships (assets/lua).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "visual/catalogue.h"

using namespace nv::visual;

namespace {

std::vector<ModuleText> shipped_modules() {
    const char* src = std::getenv("NV_SOURCE_DIR");
    std::vector<ModuleText> out;
    for (std::string_view key : module_keys()) {
        std::ifstream in(std::string(src ? src : ".") + "/assets/lua/" + std::string(key) + ".lua", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        out.push_back({std::string(key), text.str()});
    }
    return out;
}

const NodeCatalogue& shipped_catalogue() {
    static const NodeCatalogue c = build_node_catalogue(shipped_modules());
    return c;
}

const CatalogueEntry* find(std::string_view name) {
    for (const CatalogueEntry& e : shipped_catalogue())
        if (e.name == name) return &e;
    return nullptr;
}

std::string names_of(std::string_view key) {
    std::string out;
    const std::string prefix = std::string(key) + ".";
    for (const CatalogueEntry& e : shipped_catalogue())
        if (e.name.starts_with(prefix)) out += (out.empty() ? "" : ", ") + e.name.substr(prefix.size());
    return out;
}

TEST(ShippedModules, DeclareTheModuleListsInOrder) {
    for (const ModuleText& m : shipped_modules()) ASSERT_FALSE(m.text.empty()) << m.key << " not found";
    EXPECT_EQ(shipped_catalogue().size(), 139u);
    EXPECT_EQ(names_of("resolume"),
              "send, setTarget, triggerClip, selectClip, triggerColumn, clearLayer, clearAll, layerOpacity, "
              "layerMaster, bypassLayer, master, tapTempo, resync, absolute, relative, speed, bypass, opacity, "
              "volume, pan, nextColumn, prevColumn, selectDeck, nextDeck, prevDeck, dashboard, record, crossfader, "
              "crossfaderA, crossfaderB, tempoPull, tempoPush, metronome, selectLayer, soloLayer, layerSpeed, "
              "layerVolume, layerPan, nextClip, prevClip, layerBlendMode, layerTransition, layerDashboard, "
              "clipPosition, clipSpeed, clipDirection, clipOpacity, clipCue, setClipCue, clipDashboard");
    EXPECT_EQ(names_of("disguise"),
              "setTarget, send, play, playSection, loop, stop, returnToStart, nextSection, previousSection, "
              "nextTrack, previousTrack, fadeUp, fadeDown, hold, cue, floatCue, track, trackId, volume, brightness, "
              "speed");
    EXPECT_EQ(names_of("ma"),
              "setTarget, cmd, go, goBack, gotoCue, off, goExecutor, offExecutor, fader, macro, page, speedMaster");
    EXPECT_EQ(names_of("doduza"),
              "setTarget, send, blackout, lockMin, lockMax, holdBlackout, holdMin, holdMax, min, max, link, "
              "navigate, up, down, left, right, next, previous, navigateTo");
    EXPECT_EQ(names_of("pixera"),
              "setTarget, send, play, pause, stop, toggle, cue, cueNumber, seek, opacity, param, assign");
}

TEST(ShippedModules, TellingRowsGetTheirTitlesParametersAndHelp) {
    struct Row {
        const char* name;
        const char* title;
        const char* params;  // name=default, ...
        bool vararg;
        const char* help;
    };
    const Row rows[] = {
        {"resolume.setTarget", "Resolume set target", "host=\"127.0.0.1\", port=8000", false,
         "Where Resolume is. `port` defaults to 7000."},
        {"resolume.send", "Resolume send", "address=\"\"", true,
         "Any OSC message to Resolume (address, then arguments)."},
        {"resolume.triggerClip", "Resolume trigger clip", "layer=1, clip=1", false, "Launch a clip."},
        {"resolume.crossfaderA", "Resolume crossfader a", "", false, "Snap the crossfader to side A or B."},
        {"resolume.crossfaderB", "Resolume crossfader b", "", false, ""},
        {"resolume.speed", "Resolume speed", "value=1", false, "Composition speed, 0-1."},
        {"disguise.cue", "disguise cue", "", true,
         "Go to a cue by its tag: \"1\", \"1.2\" or \"1.2.5\", or the parts as numbers, cue(1, 2, 5). disguise "
         "takes the cue as 1 to 3 whole numbers. cue(1.2) works too, but as a number 1.10 is 1.1, so pass tags as "
         "strings."},
        {"disguise.track", "disguise track", "name=\"\"", false, "Jump to a track by name, or by its track ID."},
        {"ma.setTarget", "grandMA3 set target", "host=\"127.0.0.1\", port=8000, address=\"\"", false,
         "Where the console is: its IP, the OSC entry's port, and the command address (default /gma3/cmd, for an "
         "entry with prefix \"gma3\")."},
        {"ma.goBack", "grandMA3 go back", "seq=1", false, "Sequences."},
        {"ma.off", "grandMA3 off", "seq=1", false, "Sequences."},
        {"pixera.stop", "PIXERA stop", "timeline=1", false, "Timeline transport"},
        {"pixera.param", "PIXERA param", "path=\"\", value=1", false,
         "Any parameter by its path, e.g. pixera.param(\"Timeline 1.Layer 1.Opacity\", 0.5)."},
        {"doduza.navigateTo", "Doduza navigate to", "direction=1, value=1, device=1", false, nullptr},
    };
    for (const Row& r : rows) {
        const CatalogueEntry* e = find(r.name);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->title, r.title) << r.name;
        std::string params;
        for (const CatalogueParam& p : e->params)
            params += (params.empty() ? "" : ", ") + p.name + "=" + p.default_text;
        EXPECT_EQ(params, r.params) << r.name;
        EXPECT_EQ(e->optional_count, e->params.size()) << r.name;
        EXPECT_EQ(e->vararg.type != ValueType::None, r.vararg) << r.name;
        if (r.help) {
            EXPECT_EQ(e->help, r.help) << r.name;
        }
    }
}

}  // namespace
