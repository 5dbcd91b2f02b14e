// The running program and the card helper: Apply starts one helper in a process group of its own,
// it plays out, and the program's exit leaves no helper behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "app/program_harness.h"
#include "testsupport/peer_skip.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;

namespace {

// Fields 4 and 5 of /proc/<pid>/stat: parent and process group.
std::pair<int, int> parent_and_group(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    int parent = 0, group = 0;
    rest >> state >> parent >> group;
    return {parent, group};
}

}  // namespace

TEST(Program, ApplyStartsTheCardHelperInItsOwnGroupAndExitLeavesNoneBehind) {
#ifndef NV_FAKE_VIDEO_OUT
    NV_SKIP_WITHOUT_PEER() << "no test helper";
#else
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config());
    auto s = nv::settings::initial_settings();
    s.video_out_enabled = true;
    s.video_out_backend = "fake";
    s.video_out_device = "card-1";
    s.video_out_mode = "720p50";
    ASSERT_TRUE(s.serialize(p.config() / "settings.json").has_value());
    const auto helper_log = dir.path() / "helper.log";
    ::setenv("NEMBRA_VIDEO_OUT_HELPER", NV_FAKE_VIDEO_OUT, 1);
    ::setenv("FAKE_VIDEO_OUT_LOG", helper_log.c_str(), 1);
    p.start();
    ::unsetenv("NEMBRA_VIDEO_OUT_HELPER");
    ::unsetenv("FAKE_VIDEO_OUT_LOG");

    ASSERT_TRUE(p.wait_log("video out: playing out 720p50")) << p.stderr_text();
    EXPECT_TRUE(p.wait_log("video out: fake backend, driver 1.0", 1s));
    const auto lines = nv::test::read_file(helper_log);
    ASSERT_TRUE(lines.starts_with("start ")) << lines;
    const int helper = std::stoi(lines.substr(6));
    EXPECT_EQ(parent_and_group(helper), std::make_pair(static_cast<int>(p.pid), helper));

    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(helper)));
    const auto after = nv::test::read_file(helper_log);
    EXPECT_EQ(after.substr(after.size() - 4), "eof\n");
    EXPECT_EQ(after.find("start ", 1), std::string::npos);  // one helper only
#endif
}
