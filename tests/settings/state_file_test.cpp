#include "settings/state_file.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/log.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::log::Level;
using namespace nv::settings;

namespace {
WindowLayout window(const char* key, double x) {
    return WindowLayout{key, MonitorKey{std::nullopt, -1920, 0, 1920, 1080}, x, 20.5, 800, 600, false};
}
}  // namespace

TEST(StateFile, WritesTheFixedLayoutAndReadsItBack) {
    PersistentState st;
    EXPECT_EQ(
        state_to_json(st),
        "{\n  \"sources\": [\n    0,\n    0,\n    0,\n    0\n  ],\n  \"deck_assignments\": [\n    1,\n    2,\n    3,\n"
        "    4\n  ],\n  \"extra_sources\": [\n    0,\n    0\n  ],\n  \"extra_deck_assignments\": [\n    5,\n    6\n  "
        "],\n"
        "  \"mixer_assignment\": 0,\n  \"mixer_source\": 0,\n  \"local_source\": 4294967295,\n"
        "  \"project_name\": \"\",\n  \"chat_username\": \"\"\n}");

    st.sources = {kLocalSource, 3232235777u, 0, kLegacyLocalSource};
    st.extra_sources = {1, 2};
    st.deck_assignments = {4, 3, 2, 1};
    st.extra_deck_assignments = {12, 255};
    st.mixer_assignment = 7;
    st.mixer_source = kLocalSource;
    st.project_name = "Main \"stage\"";
    st.chat_username = "DJ é";
    st.chat_color = "#ff8800";
    st.open_windows = {window("main", 100), window("deck5", -3.25)};
    st.open_windows[1].monitor.name = "HDMI-1";
    st.open_windows[1].fullscreen = true;
    std::string text = state_to_json(st);
    EXPECT_NE(text.find("\"x\": 100.0,"), std::string::npos);
    EXPECT_NE(text.find("\"name\": null,"), std::string::npos);
    auto back = parse_state(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, st);
}

TEST(StateFile, ReadingFillsTheSixSlotsWithFallbacks) {
    struct Case {
        const char* text;
        std::array<std::uint32_t, 6> sources;
        std::array<int, 6> players;
        bool player_zero = false;  // a deck's player 0 is said and mended
    };
    const Case cases[] = {
        {"{}", {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}},
        {R"({"sources": [1, 2, 3, 4, 5, 6], "deck_assignments": [9, 8, 7, 6, 5, 4]})",
         {1, 2, 3, 4, 5, 6},
         {9, 8, 7, 6, 5, 4}},
        {R"({"sources": [1, 2, 3, 4, 5, 6], "extra_sources": [50, 60], "extra_deck_assignments": [7]})",
         {1, 2, 3, 4, 50, 60},
         {1, 2, 3, 4, 7, 6}},
        {R"({"sources": [1], "deck_assignments": [2]})", {1, 0, 0, 0, 0, 0}, {2, 2, 3, 4, 5, 6}},
        {R"({"deck_assignments": [0, 0, 0, 0], "extra_deck_assignments": [0, 0]})",
         {0, 0, 0, 0, 0, 0},
         {1, 2, 3, 4, 5, 6}},
        {R"({"sources": [1, 2, 3, 4, 5, 6, 7, 8], "extra_sources": [9, 10, 11], "future": {"a": 1}})",
         {1, 2, 3, 4, 9, 10},
         {1, 2, 3, 4, 5, 6}},
        // A deck left on player 0 follows the player its picker shows.
        {R"({"deck_assignments": [0, 2, 3, 0], "extra_deck_assignments": [0, 6]})",
         {0, 0, 0, 0, 0, 0},
         {1, 2, 3, 1, 1, 6},
         true},
        {R"({"deck_assignments": [0, 0, 0, 0, 0, 7]})", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 7}, true},
    };
    for (const auto& c : cases) {
        nv::log::ScopedCapture capture;
        auto st = parse_state(c.text);
        ASSERT_TRUE(st) << c.text << ": " << st.error().text();
        EXPECT_EQ(capture.contains(Level::Info, "names player 0, which no sender numbers; it follows player 1"),
                  c.player_zero)
            << c.text;
        for (int d = 1; d <= 6; ++d) {
            EXPECT_EQ(st->source_of(d), c.sources[static_cast<std::size_t>(d - 1)]) << c.text << " deck " << d;
            EXPECT_EQ(st->player_of(d), c.players[static_cast<std::size_t>(d - 1)]) << c.text << " deck " << d;
        }
    }
    auto w = parse_state(R"({"open_windows": [{"window": "chat", "monitor": {"x": 0, "y": 0, "width": 1, "height": 1},
                             "x": 1, "y": 2, "width": 3, "height": 4}]})");
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_FALSE(w->open_windows.at(0).fullscreen);
    EXPECT_EQ(w->open_windows.at(0).monitor.name, std::nullopt);
}

TEST(StateFile, TheLocalSenderIsTheIdTheFileNamesForIt) {
    struct Case {
        const char* text;
        std::uint32_t deck1, deck5, mixer;
    };
    const Case cases[] = {
        // Written before the local sender had an id of its own: 127.0.0.2 was it.
        {R"({"sources": [2130706434], "extra_sources": [2130706433], "mixer_source": 2130706434})", kLocalSource,
         0x7F000001, kLocalSource},
        // Written since: 127.0.0.2 is a network sender.
        {R"({"sources": [2130706434], "extra_sources": [4294967295], "mixer_source": 4294967295,
            "local_source": 4294967295})",
         0x7F000002, kLocalSource, kLocalSource},
    };
    for (const auto& c : cases) {
        auto st = parse_state(c.text);
        ASSERT_TRUE(st) << c.text << ": " << st.error().text();
        EXPECT_EQ(st->source_of(1), c.deck1) << c.text;
        EXPECT_EQ(st->source_of(5), c.deck5) << c.text;
        EXPECT_EQ(st->mixer_source, c.mixer) << c.text;
        EXPECT_EQ(parse_state(state_to_json(*st)), *st) << "read back as written";
    }
}

TEST(StateFile, WholeFileIsRejectedForAnyBadMember) {
    const char* win = R"({"window": "main", "monitor": {"name": null, "x": 0, "y": 0, "width": 1, "height": 1}, )";
    const std::string cases[] = {
        R"({"deck_assignments": [1, 300]})",
        R"({"sources": [-1]})",
        R"({"mixer_source": 1, "mixer_source": 2})",
        R"({"project_name": 5})",
        R"({} x)",
        R"({"open_windows": [{"window": "main", "x": 1, "y": 2, "width": 3, "height": 4}]})",
        std::string(R"({"open_windows": [)") + win + R"("x": null, "y": 2, "width": 3, "height": 4}]})",
        std::string(R"({"open_windows": [)") + win + R"("x": 1, "y": 2, "width": 3}]})",
        R"({"open_windows": [{"window": "m", "monitor": {"x": 0, "y": 0, "width": -1, "height": 1}, "x": 1, "y": 2, "width": 3, "height": 4}]})",
        "[]",
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_state(c)) << c;
}

TEST(StateFile, LoadFallsBackToDefaultsAndKeepsABadFileAside) {
    nv::test::TempDir dir;
    fs::path path = dir / "state.json";
    {
        nv::log::ScopedCapture log;
        EXPECT_EQ(load_state(path), PersistentState{});
        EXPECT_TRUE(log.contains(Level::Info, "Failed to open state file: "));
        for (const auto& e : log.events()) EXPECT_NE(e.level, Level::Error) << e.message;
    }
    nv::test::write_file(path, R"({"sources": [5, 6, 7, 8],
  "open_windows": [{"window": "main", "x": 1, "y": 2, "width": 3, "height": 4}]})");
    nv::log::ScopedCapture log;
    EXPECT_EQ(load_state(path), PersistentState{});
    EXPECT_TRUE(log.contains(Level::Error, "Failed to parse state file: missing field `monitor` at line 2 column"));
    EXPECT_TRUE(log.contains(Level::Warn, "State file moved aside to "));
    EXPECT_FALSE(fs::exists(path));

    PersistentState st;
    st.project_name = "Show";
    ASSERT_TRUE(save_state_file(st, path));
    EXPECT_EQ(load_state(path).project_name, "Show");
}

TEST(StateFile, UnwritableGeometryLeavesOnlyThatWindowOut) {
    PersistentState st;
    st.open_windows = {window("main", 10), window("chat", std::numeric_limits<double>::infinity())};
    auto back = parse_state(state_to_json(st));
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_EQ(back->open_windows.size(), 1u);
    EXPECT_EQ(back->open_windows[0].window, "main");
}

TEST(StateFile, FailedSaveIsLogged) {
    nv::test::TempDir dir;
    nv::log::ScopedCapture log;
    auto r = save_state_file(PersistentState{}, dir / "missing" / "state.json");
    ASSERT_FALSE(r);
    EXPECT_TRUE(log.contains(Level::Error, "Failed to create state file: "));
}
