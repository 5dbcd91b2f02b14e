#include "settings/config_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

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

TEST(ConfigDir, TempSiblingNamesAreDistinctAcrossThreads) {
    fs::path first = nv::settings::temp_sibling_path("/c/cache/a.json");
    std::string prefix = "a.json." + std::to_string(::getpid()) + ".";
    ASSERT_EQ(first.parent_path(), fs::path("/c/cache"));
    ASSERT_EQ(first.filename().string().rfind(prefix, 0), 0u) << first;
    EXPECT_EQ(first.extension(), ".tmp");
    EXPECT_EQ(nv::settings::temp_sibling_path("/c/..").parent_path(), fs::path("/c/.."));

    std::vector<std::vector<fs::path>> names(4);
    std::vector<std::thread> threads;
    for (auto& list : names)
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) list.push_back(nv::settings::temp_sibling_path("/c/x.wf"));
        });
    for (auto& t : threads) t.join();
    std::set<fs::path> all;
    for (auto& list : names) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 2000u);
}

TEST(ConfigDir, ReplacingWriteSwapsWholeFilesAndCleansUpOnFailure) {
    nv::test::TempDir dir;
    fs::path target = dir / "state.json";
    write_file(target, "old");
    ASSERT_TRUE(nv::settings::write_file_replacing(target, "new content"));
    EXPECT_EQ(read_file(target), "new content");

    // A directory in the way makes the rename fail: it stays, and no temporary file is left.
    fs::create_directory(dir / "blocked");
    write_file(dir / "blocked" / "inside", "x");
    auto r = nv::settings::write_file_replacing(dir / "blocked", "data");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_directory(dir / "blocked"));
    // Missing folder: the temporary file cannot even be created.
    EXPECT_FALSE(nv::settings::write_file_replacing(dir / "nowhere" / "f", "data"));
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"state.json", "blocked"}));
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

TEST(ConfigDir, ReadRefusesHugeAndReportsMissing) {
    nv::test::TempDir dir;
    auto missing = nv::settings::read_text_file(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().missing);
    write_file(dir / "big", std::string(100, 'x'));
    auto big = nv::settings::read_text_file(dir / "big", 50);
    ASSERT_FALSE(big);
    EXPECT_FALSE(big.error().missing);
    EXPECT_EQ(*nv::settings::read_text_file(dir / "big"), std::string(100, 'x'));
}

TEST(ConfigDir, ReadRefusesFifoWithoutWaitingForAWriter) {
    nv::test::TempDir dir;
    const fs::path fifo = dir / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return nv::settings::read_text_file(fifo); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the stuck open return so the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        FAIL() << "reading a FIFO waited for a writer";
    }
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().missing);
}
