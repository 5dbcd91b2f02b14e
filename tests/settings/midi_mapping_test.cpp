#include "settings/midi_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/log.h"
#include "scoped_env.h"
#include "testsupport/temp_dir.h"

namespace msg = nv::msg;

namespace fs = std::filesystem;
using nv::log::Level;
using nv::msg::NumericEvent;
using nv::msg::StringEvent;
using namespace nv::settings;

TEST(MidiMapping, WritesTheFileLayoutAndReadsItBack) {
    MidiMappingEntries one{{MidiNote{0, 36}, msg::StringEvent{2, 1, ""}}};
    EXPECT_EQ(*midi_mapping_to_json(one),
              "[\n  [\n    {\n      \"Note\": {\n        \"channel\": 0,\n        \"note\": 36\n      }\n    },\n"
              "    {\n      \"String\": [\n        2,\n        1,\n        \"\"\n      ]\n    }\n  ]\n]");
    EXPECT_EQ(*midi_mapping_to_json({}), "[]");

    MidiMappingEntries all{{MidiNote{0, 36}, msg::StringEvent{2, 1, "Drop \"é\"\n"}},
                           {MidiCc{15, 7}, msg::NumericEvent{0, 4294967295u, 0.5}},
                           {MidiProgram{255, 0}, msg::NumericEvent{1, 0, 3.0}}};
    auto text = midi_mapping_to_json(all);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("        3.0\n"), std::string::npos);
    auto back = parse_midi_mapping(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, (EventMap(all.begin(), all.end())));
}

TEST(MidiMapping, LenientFormsThatAreAccepted) {
    auto map = parse_midi_mapping(R"( [
      [{"Note": {"channel": 1, "note": 60, "velocity": 99}}, {"Numeric": [0, 2, 3]}],
      [{"Cc": [1, 7]}, {"String": [3, 0, "x"]}],
      [{"Note": {"note": 60, "channel": 1}}, {"Numeric": [0, 2, 4.5]}]
    ] )");
    ASSERT_TRUE(map) << map.error().text();
    ASSERT_EQ(map->size(), 2u);  // the later entry for note 60 wins
    EXPECT_EQ(map->at(MidiNote{1, 60}), (nv::msg::EventType{msg::NumericEvent{0, 2, 4.5}}));
    EXPECT_EQ(map->at(MidiCc{1, 7}), (nv::msg::EventType{msg::StringEvent{3, 0, "x"}}));
    auto integral = parse_midi_mapping(R"([[{"Program": {"channel": 0, "program": 1}}, {"Numeric": [0, 0, 3]}]])");
    ASSERT_TRUE(integral);
    EXPECT_NE(midi_mapping_to_json(entries_of(*integral))->find("        3.0\n"), std::string::npos);
}

TEST(MidiMapping, InvalidFilesAreRejectedAsAWhole) {
    const char* cases[] = {
        R"([[{"Note": {"channel": 256, "note": 1}}, {"Numeric": [0, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1}}, {"Numeric": [0, 0, 1.0]}, 3]])",
        R"([[{"Note": {"channel": 0, "note": 1}, "extra": 1}, {"Numeric": [0, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1}, "Cc": {"channel": 0, "controller": 1}}, {"Numeric": [0, 0, 1.0]}]])",
        R"([["Note", {"Numeric": [0, 0, 1.0]}]])",
        R"([[{"Pitch": {"channel": 0, "note": 1}}, {"Numeric": [0, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0}}, {"Numeric": [0, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1, "note": 2}}, {"Numeric": [0, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1}}, {"Numeric": [0, 0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1}}, {"Numeric": [4294967296, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1}}, {"String": [0, 0, 1.0]}]])",
        R"([[{"Note": {"channel": 0, "note": 1}}, {"Bool": [0, 0, true]}]])",
        R"([] x)",
        R"({})",
    };
    for (const char* c : cases) EXPECT_FALSE(parse_midi_mapping(c)) << c;
}

// A missing file is an empty table; one that cannot be used is the start's error, naming the
// file and where it goes wrong, and stays as the person wrote it.
TEST(MidiMapping, LoadRefusesAnInvalidFileAndLeavesItAlone) {
    nv::test::TempDir dir;
    fs::path path = dir / "midi_mapping.json";
    {
        nv::log::ScopedCapture log;
        auto none = load_midi_mapping(path);
        ASSERT_TRUE(none) << none.error();
        EXPECT_TRUE(none->empty());
        EXPECT_TRUE(log.events().empty());
    }
    const struct {
        const char* text;
        std::string error;  // the start of it
    } cases[] = {
        {R"([[{"Note": {"channel": 300, "note": 1}}, {"Numeric": [0, 0, 1.0]}]])", path.string() + ":1:"},
        {"[\n  [", path.string() + ":2:"},
    };
    for (const auto& c : cases) {
        nv::test::write_file(path, c.text);
        auto loaded = load_midi_mapping(path);
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_TRUE(loaded.error().starts_with(c.error)) << loaded.error();
        EXPECT_EQ(nv::test::read_file(path), c.text);
    }
    fs::remove(path);
    fs::create_directory(path);  // no file to read
    auto folder = load_midi_mapping(path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "cannot read " + path.string() + ": not a regular file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    fs::remove(path);
    EXPECT_TRUE(save_midi_mapping(path, {{MidiCc{0, 1}, msg::NumericEvent{4, 0, 1.0}}}));
    EXPECT_EQ(load_midi_mapping(path).value().size(), 1u);
}

TEST(MidiMapping, SaveFailuresAreLoggedAndLeaveTheOldFile) {
    nv::test::TempDir dir;
    fs::path path = dir / "sub" / "midi_mapping.json";
    ASSERT_TRUE(save_midi_mapping(path, {}));  // creates the missing folder
    EXPECT_EQ(nv::test::read_file(path), "[]");

    nv::log::ScopedCapture log;
    EXPECT_FALSE(save_midi_mapping(path, {{MidiNote{0, 1}, msg::NumericEvent{0, 0, std::nan("")}}}));
    EXPECT_TRUE(log.contains(Level::Error, "Failed to serialize MIDI mapping: "));
    EXPECT_EQ(nv::test::read_file(path), "[]");

    nv::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    nv::test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(save_midi_mapping(MidiMappingEntries{}));
    EXPECT_TRUE(log.contains(Level::Warn, "No config dir; skipping MIDI mapping save"));
}
