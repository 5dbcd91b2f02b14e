#include "settings/config_dir.h"

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::test::read_file;
using nv::test::write_file;

TEST(ConfigDir, FollowsXdgThenHomeAndCreatesNothing) {
    {
        nv::test::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
        EXPECT_EQ(nv::settings::user_config_dir(), fs::path("/x/conf/NembraViewerPro"));
        EXPECT_FALSE(fs::exists("/x/conf"));
    }
    nv::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    {
        nv::test::ScopedEnv home("HOME", "/home/dj");
        EXPECT_EQ(nv::settings::user_config_dir(), fs::path("/home/dj/.config/NembraViewerPro"));
    }
    nv::test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(nv::settings::user_config_dir(), std::nullopt);
    EXPECT_FALSE(nv::settings::ensure_config_dir());
}

TEST(ConfigDir, InvalidFilesAreMovedAsideWithoutReplacingEarlierCopies) {
    nv::test::TempDir dir;
    fs::path path = dir / "state.json";
    write_file(path, "broken 1");
    auto first = nv::settings::move_aside_invalid(path);
    ASSERT_TRUE(first) << first.error();
    write_file(path, "broken 2");
    auto second = nv::settings::move_aside_invalid(path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->filename().string().rfind("state.json.invalid-", 0), 0u) << *first;
    EXPECT_EQ(read_file(*first), "broken 1");
    EXPECT_EQ(read_file(*second), "broken 2");
}

// A sub-folder that cannot be made does not keep the others from being made.
TEST(ConfigDir, EverySubFolderIsTriedWhenOneFails) {
    nv::test::TempDir dir;
    const fs::path config = dir / "NembraViewerPro";
    fs::create_directory(config);
    write_file(config / "cache", "a file in the way");
    auto made = nv::settings::ensure_config_dir_at(config);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("cache"), std::string::npos) << made.error();
    for (auto* sub : {"scripts", "backups", "logs"}) EXPECT_TRUE(fs::is_directory(config / sub)) << sub;
    EXPECT_EQ(read_file(config / "cache"), "a file in the way");
}
