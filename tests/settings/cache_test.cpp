#include "settings/cache.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "scoped_env.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::log::Level;
using nv::settings::clear_cache_in;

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

TEST(ScriptFilePath, JoinsTheCueIdOntoTheConfigDir) {
    nv::test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(nv::settings::script_file_path(12), fs::path("/cfg/NembraViewerPro/scripts/script_12.lua"));
    EXPECT_EQ(nv::settings::script_file_path(-3), fs::path("/cfg/NembraViewerPro/scripts/script_-3.lua"));
    nv::test::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    nv::test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(nv::settings::script_file_path(1), std::nullopt);
}
