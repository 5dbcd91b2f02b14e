#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/log.h"
#include "scoped_env.h"
#include "settings/config_dir.h"
#include "settings/midi_mapping.h"
#include "settings/settings.h"
#include "settings/state_file.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::settings::Settings;
using nv::test::read_file;
using nv::test::write_file;

namespace {

std::string golden() {
    const char* src = std::getenv("NV_SOURCE_DIR");
    return read_file(fs::path(src ? src : ".") / "tests/fixtures/settings/settings_new.json");
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The 17 required keys and nothing else.
const char* kMinimal = R"({
  "ltc_enabled": false, "fps": "FrameRate25", "ip": "10.0.0.5", "port": 3651,
  "artnet_enabled": true, "artnet_bind_address": "10.0.0.5",
  "osc_enabled": false, "osc_sender_ip": "10.0.0.9", "osc_sender_port": 9001,
  "osc_receiver_ip": "0.0.0.0", "osc_receiver_port": 8001,
  "midi_enabled": false, "ableton_link_enabled": true, "scripting_enabled": false,
  "audio_settings": {"buffer_size": 256, "sample_rate": 48000, "timecode_gain": 1, "metronome_gain": 0.5, "routing": [1, -2]},
  "ndi_enabled": false, "glow": true, "some_future_key": {"x": [1, 2]}
})";

}  // namespace

TEST(SettingsFile, FirstStartWritesTheGoldenFileAndTheConfigTree) {
    nv::test::TempDir home;
    nv::test::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().string());
    auto dir = nv::settings::ensure_config_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, home.path() / "NembraViewerPro");
    EXPECT_EQ(mode_of(*dir), 0700u);
    for (const char* sub : {"cache", "scripts", "backups", "logs"}) EXPECT_TRUE(fs::is_directory(*dir / sub)) << sub;

    fs::path path = nv::settings::settings_path();
    EXPECT_EQ(path, *dir / "settings.json");
    auto loaded = nv::settings::load_settings(path);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, nv::settings::initial_settings());
    EXPECT_EQ(read_file(path), golden());
    EXPECT_EQ(mode_of(path), 0600u);

    // Other JSON readers take the file as it is.
    std::string q = "'" + path.string() + "'";
    EXPECT_EQ(std::system(("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                           "assert len(d) == 76 and d[\"port\"] == 3650 and d[\"fuzzy_threshold\"] == 0.8' " +
                           q)
                              .c_str()),
              0);
    EXPECT_EQ(std::system(("jq -e '(keys | length) == 76 and .hsv.s == 1.0' " + q + " > /dev/null").c_str()), 0);

    // A second start reads the same record back and writes nothing.
    ino_t before = inode_of(path);
    auto again = nv::settings::load_settings(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *loaded);
    EXPECT_EQ(inode_of(path), before);
}

TEST(SettingsFile, ConfigDirTightensAnExistingWideFolder) {
    nv::test::TempDir home;
    fs::create_directory(home / "NembraViewerPro");
    ::chmod((home / "NembraViewerPro").c_str(), 0755);
    ASSERT_TRUE(nv::settings::ensure_config_dir_at(home / "NembraViewerPro"));
    EXPECT_EQ(mode_of(home / "NembraViewerPro"), 0700u);
}

TEST(SettingsFile, BadFilesFailWithLineAndColumnAndStayUntouched) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // expected "<line>:<column>: <message>" after the path
    };
    const std::string g = golden();
    const Case cases[] = {
        {"missing required key", replace(g, "  \"glow\": false,\n", ""), "95:1: missing field `glow`"},
        {"missing key in audio_settings", replace(g, "    \"sample_rate\": 44100,\n", ""),
         "47:3: missing field `sample_rate`"},
        {"duplicate key", replace(g, "\"port\": 3650,", "\"port\": 3650, \"port\": 3651,"),
         "5:17: duplicate field `port`"},
        // A byte-order mark is skipped: positions count from the text after it.
        {"byte-order mark, then a missing key", "\xEF\xBB\xBF" + replace(g, "  \"glow\": false,\n", ""),
         "95:1: missing field `glow`"},
        {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + g, "1:1: byte-order mark not allowed"},
        {"port with a fraction", replace(g, "3650", "3650.0"),
         "5:11: invalid type: floating point `3650.0`, expected u16"},
        {"port out of range", replace(g, "3650", "70000"), "5:11: invalid value: integer `70000`, expected u16"},
        {"port as text", replace(g, "3650", "\"3650\""), "5:11: invalid type: string \"3650\", expected u16"},
        {"unknown frame rate", replace(g, "\"FrameRate30\"", "\"FrameRate60\""), "3:10: unknown variant `FrameRate60`"},
        {"trailing junk", g + "\n}", "97:1: trailing characters"},
        {"ends early", g.substr(0, g.size() - 2), "95:26: EOF while parsing an object"},
        {"null instead of an object", "null", "1:1: invalid type: null, expected struct Settings"},
        {"negative unsigned", replace(g, "\"deck_count\": 4", "\"deck_count\": -4"),
         "81:17: invalid value: integer `-4`, expected u8"},
        {"i32 out of range", replace(g, "\"waveform_shader\": 0", "\"waveform_shader\": 2147483648"),
         "69:22: invalid value: integer `2147483648`, expected i32"},
        {"f32 out of range", replace(g, "\"fuzzy_threshold\": 0.8", "\"fuzzy_threshold\": 1e39"),
         "93:22: invalid value: floating point `1e39`, expected f32"},
        {"midi input neither name nor list", replace(g, "\"midi_input_devices\": null", "\"midi_input_devices\": 5"),
         "31:27: data did not match any variant of OneOrMany"},
        {"midi input list with a number",
         replace(g, "\"midi_input_devices\": null", "\"midi_input_devices\": [\"a\", 1]"),
         "31:33: invalid type: integer `1`, expected a device name"},
        {"hsv without v", replace(g, ",\n    \"v\": 1.0", ""), "73:3: missing field `v`"},
        {"null for a plain bool", replace(g, "\"glow\": false", "\"glow\": null"),
         "75:11: invalid type: null, expected a boolean"},
    };
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    for (const auto& c : cases) {
        write_file(path, c.text);
        auto r = nv::settings::load_settings(path);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().rfind(path.string() + ":", 0), 0u) << r.error();
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
        EXPECT_EQ(read_file(path), c.text) << c.name;
    }
}

// Some editors start a UTF-8 file with a byte-order mark; the configuration files read as if it
// were not there, and a file that needs no repair is left as it is, mark and all.
TEST(SettingsFile, ConfigFilesWithAByteOrderMarkAreRead) {
    const std::string bom = "\xEF\xBB\xBF";
    nv::test::TempDir dir;
    const fs::path settings = dir / "settings.json";
    write_file(settings, bom + golden());
    auto loaded = nv::settings::load_settings(settings);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, nv::settings::initial_settings());
    EXPECT_EQ(read_file(settings), bom + golden());

    const fs::path state = dir / "state.json";
    write_file(state, bom + R"({"project_name": "Show", "deck_assignments": [2, 1, 3, 4]})");
    const auto read_state = nv::settings::load_state(state);
    EXPECT_EQ(read_state.project_name, "Show");
    EXPECT_TRUE(fs::exists(state));

    const fs::path mapping = dir / "midi_mapping.json";
    write_file(mapping, bom + R"([[{"Program": {"channel": 0, "program": 1}}, {"Numeric": [0, 0, 3]}]])");
    EXPECT_EQ(nv::settings::load_midi_mapping(mapping).value().size(), 1u);
    EXPECT_TRUE(fs::exists(mapping));
}

TEST(SettingsFile, HugeValuesInAnErrorAreQuotedCutWithTheCountLeftOut) {
    // A value of a megabyte must not become a megabyte of start error.
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::size_t n = 1 << 20;
    const std::string digits(n, '7'), letters(n, 'x');
    struct Case {
        const char* name;
        std::string from, to;
        std::string kept;  // the value's quoted opening
        std::size_t left_out;
    };
    const Case cases[] = {
        {"integer", "3650", digits, "integer `" + digits.substr(0, 200), n - 200},
        {"floating point", "\"fuzzy_threshold\": 0.8", "\"fuzzy_threshold\": " + digits + ".5",
         "floating point `" + digits.substr(0, 200), n + 2 - 200},
        {"string for a number", "3650", "\"" + letters + "\"", "string \"" + letters.substr(0, 200), n - 200},
        {"frame rate name", "\"FrameRate30\"", "\"" + letters + "\"", "unknown variant `" + letters.substr(0, 200),
         n - 200},
        {"duplicate key", "\"port\": 3650,", "\"" + letters + "\": 1, \"" + letters + "\": 2, \"port\": 3650,",
         "duplicate field `" + letters.substr(0, 200), n - 200},
        // Control characters count as their escapes: 50 × "\\x07" fill the 200 bytes.
        {"string with control characters", "3650", "\"" + repeat("\\u0007", 60) + "\"",
         "string \"" + repeat("\\x07", 50) + "\u2026", 10},
    };
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    for (const auto& c : cases) {
        write_file(path, replace(golden(), c.from, c.to));
        auto r = nv::settings::load_settings(path);
        ASSERT_FALSE(r) << c.name;
        EXPECT_LT(r.error().size(), path.string().size() + 400) << c.name;
        EXPECT_NE(r.error().find(c.kept), std::string::npos) << c.name << ": " << r.error();
        EXPECT_NE(r.error().find(fmt::format("\u2026(+{} bytes)", c.left_out)), std::string::npos)
            << c.name << ": " << r.error();
    }
}

TEST(SettingsFile, PathThatCannotBeLookedUpFailsAndIsNotReplaced) {
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    // A link to itself: stat fails with a loop, not with "no such file".
    fs::create_symlink("settings.json", path);
    auto r = nv::settings::load_settings(path);
    EXPECT_FALSE(r);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path), fs::path("settings.json"));
}

TEST(SettingsFile, MissingOptionalKeysTakeTheirDefaultsNotTheNewFileValues) {
    auto s = Settings::deserialize(kMinimal);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->fps, nv::settings::FrameRate::FrameRate25);
    EXPECT_EQ(s->port, 3651);
    EXPECT_EQ(s->webserver_port, 0);
    EXPECT_EQ(s->sacn_universe, 0);
    EXPECT_EQ(s->artnet_listen_address, "");
    EXPECT_EQ(s->sacn_listen_address, "");
    EXPECT_EQ(s->tcnet_bind_address, "");
    EXPECT_EQ(s->multicast_mode, std::nullopt);
    EXPECT_EQ(s->waveform_shader, std::nullopt);
    EXPECT_EQ(s->hsv, std::nullopt);
    EXPECT_EQ(s->ndi_frame_rate, std::nullopt);
    EXPECT_FALSE(s->midi_enable_migrated);
    EXPECT_EQ(s->tcnet_routing, 1837265u);
    EXPECT_EQ(s->ma3_cmd_string, "Master 3.1 at BPM $BPM");
    EXPECT_EQ(s->ma3_base_address, "/gma3/cmd");
    EXPECT_EQ(s->ma3_sender_address, "127.0.0.1");
    EXPECT_EQ(s->ma3_sender_port, 9000);
    EXPECT_EQ(s->audio_settings.timecode_gain, 1.0f);
    EXPECT_EQ(s->audio_settings.routing, (std::vector<std::int32_t>{1, -2}));
    EXPECT_EQ(s->audio_settings.ltc_channel_mask, 0xFFFFFFFFu);
    EXPECT_EQ(s->audio_settings.ltc_b_channel_mask, 0u);
    EXPECT_FLOAT_EQ(s->fuzzy_threshold, 0.8f);
    EXPECT_EQ(s->deck_count, 4);
    EXPECT_TRUE(s->restore_window_layout);
    // The unknown key is gone from the written text; whole f32 values gain ".0".
    auto text = s->to_json_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("some_future_key"), std::string::npos);
    EXPECT_NE(text->find("\"timecode_gain\": 1.0,"), std::string::npos);
}

TEST(SettingsFile, OneOrManyKeepsTheFirstNameAndWritesAString) {
    std::string g = golden();
    auto two =
        Settings::deserialize(replace(g, "\"midi_input_devices\": null", "\"midi_input_devices\": [\"A\", \"B\"]"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->midi_settings.midi_input_devices, "A");
    EXPECT_NE(two->to_json_text()->find("\"midi_input_devices\": \"A\"\n"), std::string::npos);
    auto none = Settings::deserialize(replace(g, "\"midi_input_devices\": null", "\"midi_input_devices\": []"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->midi_settings.midi_input_devices, std::nullopt);
}

TEST(SettingsFile, RecordRoundTripsThroughItsText) {
    Settings s = nv::settings::initial_settings();
    s.fps = nv::settings::FrameRate::FrameRate29;
    s.ip = "tab\there \"quoted\" \\ é 🎧";
    s.encryption_key = "k\x01y";
    s.audio_settings.routing = {0, 1, -1, 2147483647};
    s.audio_settings.device_name = "Card";
    s.audio_settings.buffer_size = 1ull << 40;
    s.hsv = nv::settings::Hsv{0.1f, 0.33333334f, 1e-7f};
    s.ndi_frame_rate = std::nullopt;
    s.ndi_window_seconds = 0.1 + 0.2;
    s.global_timecode_offset = -1.5f;
    s.fuzzy_threshold = 0.7f;
    s.multicast_mode = 255;
    s.midi_settings.midi_output_device = "Out";
    auto text = s.to_json_text();
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("\"fuzzy_threshold\": 0.7,"), std::string::npos);
    auto back = Settings::deserialize(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, s);
}

TEST(SettingsFile, NonFiniteNumberIsNotWrittenAndTheOldFileStays) {
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    write_file(path, "old");
    Settings s = nv::settings::initial_settings();
    s.fuzzy_threshold = std::numeric_limits<float>::quiet_NaN();
    auto r = s.serialize(path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("fuzzy_threshold"), std::string::npos);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(SettingsFile, StartRepairsGrandMa3KeysAndEnablesMidiOnce) {
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    std::string g = golden();

    write_file(path,
               replace(replace(g, "\"ma3_sender_port\": 9000", "\"ma3_sender_port\": 0"), "\"/gma3/cmd\"", "\"   \""));
    auto r = nv::settings::load_settings(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->ma3_sender_port, 9000);
    EXPECT_EQ(r->ma3_base_address, "/gma3/cmd");
    EXPECT_EQ(read_file(path), g);

    // An older file naming a MIDI port starts with MIDI on and is rewritten as migrated.
    std::string old = replace(replace(g, "  \"midi_enable_migrated\": true,\n", ""), "\"midi_output_device\": null",
                              "\"midi_output_device\": \"Port 1\"");
    write_file(path, old);
    r = nv::settings::load_settings(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->midi_enabled);
    EXPECT_TRUE(r->midi_enable_migrated);
    EXPECT_NE(read_file(path).find("\"midi_enabled\": true,\n  \"midi_enable_migrated\": true,"), std::string::npos);

    // Without a device name MIDI stays as stored, and the file is still rewritten once.
    write_file(path, replace(g, "  \"midi_enable_migrated\": true,\n", ""));
    r = nv::settings::load_settings(path);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->midi_enabled);
    EXPECT_EQ(read_file(path), g);
}

TEST(SettingsRecord, EffectiveReceiveModeAndUpdateFrom) {
    struct Case {
        std::optional<std::uint8_t> mode;
        bool multicast;
        std::uint8_t expected;
    };
    for (auto c : {Case{std::nullopt, true, 1}, Case{std::nullopt, false, 2}, Case{7, true, 2}, Case{0, true, 0},
                   Case{1, false, 1}}) {
        Settings s;
        s.multicast_mode = c.mode;
        s.multicast = c.multicast;
        EXPECT_EQ(s.effective_receive_mode(), c.expected);
    }

    Settings target;
    target.stacked_layout = true;
    target.audio_output_enabled = false;
    target.midi_enable_migrated = true;
    Settings source = nv::settings::initial_settings();
    source.port = 4000;
    source.stacked_layout = false;
    source.audio_output_enabled = true;
    source.midi_enable_migrated = false;
    target.update_from(source);
    EXPECT_EQ(target.port, 4000);
    EXPECT_TRUE(target.stacked_layout);
    EXPECT_FALSE(target.audio_output_enabled);
    EXPECT_TRUE(target.midi_enable_migrated);
    EXPECT_EQ(target.webserver_port, 8080);
}

// The exit saves one after the other: a read-only file is left alone (settings.json silently,
// the others with their ERROR) and does not keep the next files from being written; files that
// are links are written through to the file they point at, and stay links.
TEST(SettingsFile, ReadOnlyFilesAreLeftAloneAndLinkedFilesWrittenThrough) {
    using nv::log::Level;
    nv::test::TempDir dir;
    const fs::path settings = dir / "settings.json", state = dir / "state.json", mapping = dir / "midi_mapping.json";
    nv::settings::PersistentState st;
    st.project_name = "Show";
    const auto save_all = [&] {
        (void)nv::settings::initial_settings().serialize(settings);
        (void)nv::settings::save_state_file(st, state);
        (void)nv::settings::save_midi_mapping(mapping, {});
    };

    for (const auto& path : {settings, state, mapping}) write_file(path, "kept");
    ::chmod(settings.c_str(), 0444);
    {
        nv::log::ScopedCapture log;
        save_all();
        EXPECT_TRUE(log.events().empty());
    }
    EXPECT_EQ(read_file(settings), "kept");
    EXPECT_EQ(mode_of(settings), 0444u);
    EXPECT_EQ(nv::settings::load_state(state).project_name, "Show");
    EXPECT_EQ(read_file(mapping), "[]");

    for (const auto& path : {state, mapping}) {
        write_file(path, "kept");
        ::chmod(path.c_str(), 0444);
    }
    {
        nv::log::ScopedCapture log;
        save_all();
        EXPECT_TRUE(log.contains(Level::Error, "Failed to create state file: "));
        EXPECT_TRUE(log.contains(Level::Error, "Failed to write MIDI mapping file: "));
    }
    for (const auto& path : {settings, state, mapping}) EXPECT_EQ(read_file(path), "kept") << path;

    fs::create_directory(dir / "dotfiles");
    for (const auto& path : {settings, state, mapping}) {
        fs::remove(path);
        write_file(dir / "dotfiles" / path.filename(), "old");
        fs::create_symlink(fs::path("dotfiles") / path.filename(), path);
    }
    save_all();
    for (const auto& path : {settings, state, mapping}) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << path;
        EXPECT_NE(read_file(dir / "dotfiles" / path.filename()), "old") << path;
    }
    EXPECT_EQ(read_file(settings), golden());
}
