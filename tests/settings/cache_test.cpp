#include "settings/cache.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "scoped_env.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::log::Level;
using nv::settings::clear_cache_in;
using nv::settings::note_cache_file_stored;

TEST(ClearCache, RemovesEntriesButNeverFollowsLinks) {
    nv::test::TempDir config;
    fs::create_directory(config / "cache");
    for (const char* f : {"a.wf", "b.bg", "c.cue"}) nv::test::write_file(config / "cache" / f, "x");
    fs::create_directory(config / "cache" / "sub");
    for (int i = 0; i < 10; ++i) nv::test::write_file(config / "cache" / "sub" / std::to_string(i), "y");
    fs::create_directory(config / "keep");
    nv::test::write_file(config / "keep" / "precious", "z");
    fs::create_directory_symlink(config / "keep", config / "cache" / "link");

    nv::log::ScopedCapture log;
    auto r = clear_cache_in(config.path());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->removed, 5u);
    EXPECT_EQ(r->failed, 0u);
    EXPECT_TRUE(log.contains(Level::Info, "Cleared cache: 5 removed, 0 failed"));
    EXPECT_TRUE(fs::is_directory(config / "cache"));
    EXPECT_TRUE(fs::is_empty(config / "cache"));
    EXPECT_EQ(nv::test::read_file(config / "keep" / "precious"), "z");

    r = clear_cache_in(config.path());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->removed, 0u);
}

TEST(ClearCache, MissingFolderOrConfigDirOnlyLogs) {
    nv::test::TempDir config;
    nv::log::ScopedCapture log;
    EXPECT_FALSE(clear_cache_in(config.path()));
    EXPECT_TRUE(log.contains(Level::Error, "Clear cache: cannot read " + (config / "cache").string() + ": "));
    EXPECT_FALSE(clear_cache_in(std::nullopt));
    EXPECT_TRUE(log.contains(Level::Error, "Clear cache: no config directory"));
    EXPECT_EQ(log.events().size(), 2u);
}

TEST(CacheTrim, FilesFoundOnDiskGoOldestFirstAndTheNewFileAlwaysStays) {
    nv::test::TempDir config;
    const fs::path cache = config / "cache";
    fs::create_directories(cache);
    const auto now = fs::file_time_type::clock::now();
    const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.bg", b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.cues",
                      c = "cccccccccccccccccccccccccccccccc.rwf";
    for (auto [name, hours] : {std::pair{a, 3}, {b, 1}, {c, 2}}) {
        nv::test::write_file(cache / name, std::string(100, 'x'));
        fs::last_write_time(cache / name, now - std::chrono::hours(hours));
    }
    // Neither a folder named as a cache file nor another writer's temporary file is ours.
    const std::string folder = "dddddddddddddddddddddddddddddddd.cues", temp = c + ".12.0.tmp";
    fs::create_directories(cache / folder / "inside");
    nv::test::write_file(cache / temp, std::string(3000, 't'));

    const nv::settings::CacheCaps caps{1200, 100};
    const std::string n = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.rwf";
    nv::test::write_file(cache / n, std::string(1000, 'n'));
    nv::log::ScopedCapture log;
    auto r = note_cache_file_stored(cache / n, caps);
    EXPECT_EQ(r.removed, 1u);
    EXPECT_EQ(r.removed_bytes, 100u);
    EXPECT_FALSE(fs::exists(cache / a)) << "the oldest goes first";
    EXPECT_TRUE(log.contains(Level::Info, "Cache trimmed: removed 1 least recently used files (100 bytes); 3 files"));

    // A file above the size cap on its own stays; everything else of ours goes.
    const std::string big = "ffffffffffffffffffffffffffffffff.rwf";
    nv::test::write_file(cache / big, std::string(5000, 'b'));
    r = note_cache_file_stored(cache / big, caps);
    EXPECT_EQ(r.removed, 3u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(cache)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{temp, folder, big}));

    // Within the caps nothing is removed or logged.
    nv::log::ScopedCapture quiet;
    EXPECT_EQ(note_cache_file_stored(cache / big, {1u << 20, 100}).removed, 0u);
    EXPECT_TRUE(quiet.events().empty());
}

TEST(ScriptFilePath, JoinsTheCueIdOntoTheConfigDir) {
    nv::test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(nv::settings::script_file_path(12), fs::path("/cfg/NembraViewerPro/scripts/script_12.lua"));
    EXPECT_EQ(nv::settings::script_file_path(-3), fs::path("/cfg/NembraViewerPro/scripts/script_-3.lua"));
    nv::test::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    nv::test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(nv::settings::script_file_path(1), std::nullopt);
}
