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

    test::TempDir dir;
    std::string old_path_;
};

TEST_F(FakeOpener, OpensTheExactAddressAsItsOneArgument) {
    ASSERT_TRUE(platform::open_url("https://support.example/download?a=1&b='x' y"));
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
                                 [](const std::string& url) { return platform::open_url(url); });
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to open support request URL: "));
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

}  // namespace
}  // namespace nv::diag
