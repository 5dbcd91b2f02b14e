#include "diag/remote_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/log.h"
#include "diag/diag_services.h"
#include "diag_harness.h"
#include "platform/url_opener.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace nv::diag {
namespace {

namespace fs = std::filesystem;

// Puts a fake xdg-open first on PATH that records its arguments.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        test::write_file(dir / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
        fs::permissions(dir / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (dir.path().string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
    std::string opened() const { return fs::exists(dir / "opened") ? test::read_file(dir / "opened") : ""; }
    // Replaces the fake opener's script (after its first line, which records the arguments).
    void opener_then(const std::string& script) {
        test::write_file(dir / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/opened\"\n" + script);
    }

    test::TempDir dir;
    std::string old_path_;
    platform::ChildReaper reaper;
};

TEST_F(FakeOpener, OpensTheExactAddressAsItsOneArgument) {
    ASSERT_TRUE(platform::open_url("https://support.example/download?a=1&b='x' y", reaper));
    EXPECT_EQ(opened(), "https://support.example/download?a=1&b='x' y|");
}

TEST_F(FakeOpener, OneRequestAtATimeForFiveSeconds) {
    DiagConfig config;
    config.support_url = "https://support.example/page";
    config.support_release = std::chrono::milliseconds(300);
    log::ScopedCapture capture;
    test::TestRuntime runtime;
    runtime.services = make_diag_services(config);
    runtime.start();
    runtime.spawn(runtime.services.launch_screen_share());
    ASSERT_TRUE(test::eventually([&] { return !opened().empty(); }));
    runtime.spawn(runtime.services.launch_screen_share());
    ASSERT_TRUE(test::eventually([&] {
        return capture.contains(log::Level::Info,
                                "Screen-share client is already being fetched or launched; ignoring the click");
    }));
    // After the release the next request is handled again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    runtime.spawn(runtime.services.launch_screen_share());
    ASSERT_TRUE(
        test::eventually([&] { return opened() == "https://support.example/page|https://support.example/page|"; }));
}

TEST_F(FakeOpener, MissingOrFailingOpenerIsLogged) {
    log::ScopedCapture capture;
    ::setenv("PATH", "/nonexistent", 1);
    open_remote_support_download("https://support.example/page",
                                 [&](const std::string& url) { return platform::open_url(url, reaper); });
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to open support request URL: xdg-open: "));
    ::setenv("PATH", (dir.path().string() + ":" + old_path_).c_str(), 1);
    opener_then("exit 3\n");
    open_remote_support_download("https://support.example/page",
                                 [&](const std::string& url) { return platform::open_url(url, reaper); });
    EXPECT_TRUE(
        capture.contains(log::Level::Error, "Failed to open support request URL: xdg-open ended with exit code: 3"));
    // Unconfigured: nothing is opened and nothing logged at INFO or above.
    log::ScopedCapture quiet;
    bool called = false;
    open_remote_support_download("", [&](const std::string&) -> std::expected<void, std::string> {
        called = true;
        return {};
    });
    EXPECT_FALSE(called);
    EXPECT_TRUE(quiet.events().empty());
}

// Where xdg-open waits for the browser: the browser outlives the wait and is neither killed nor
// reported; the opener is reaped when it ends.
TEST_F(FakeOpener, AnOpenerThatWaitsForTheBrowserCountsAsOpenedAndIsReapedLater) {
    opener_then("echo $$ > \"$(dirname \"$0\")/pid\"\nsleep 0.6\necho up > \"$(dirname \"$0\")/browser\"\n");
    log::ScopedCapture capture;
    open_remote_support_download("https://support.example/page", [&](const std::string& url) {
        return platform::open_url(url, reaper, std::chrono::milliseconds(150));
    });
    EXPECT_FALSE(fs::exists(dir / "browser"));
    ASSERT_TRUE(test::eventually([&] { return fs::exists(dir / "browser"); }));
    EXPECT_FALSE(capture.contains(log::Level::Error, ""));
    const std::string pid = test::read_file(dir / "pid");
    // Not even a zombie is left.
    EXPECT_TRUE(test::eventually([&] { return reaper.pending() == 0; }));
    EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

TEST_F(FakeOpener, ABrowserStillRunningWhenTheReaperGoesIsLeftRunning) {
    opener_then("sleep 0.6\necho up > \"$(dirname \"$0\")/browser\"\n");
    {
        platform::ChildReaper short_lived;
        ASSERT_TRUE(platform::open_url("https://support.example/page", short_lived, std::chrono::milliseconds(100)));
        EXPECT_EQ(short_lived.pending(), 1u);
    }
    EXPECT_TRUE(test::eventually([&] { return fs::exists(dir / "browser"); }));
}

}  // namespace
}  // namespace nv::diag
