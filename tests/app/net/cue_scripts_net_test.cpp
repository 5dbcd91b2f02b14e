// The whole program runs the scripts of cues the live track passes, fed by the YRP sender: a
// failing and an endless cue are logged with their errors and neither holds up the cue after them;
// scripts that loop in native code end at their limit too, and a quit signal among them still ends
// the program at once with its saves done.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/program_harness.h"
#include "project/workbook.h"
#include "settings/settings.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::Program;
using nv::test::program_path;

constexpr std::uint16_t kYrpPort = 3650;
constexpr std::uint16_t kOscPort = 8000;

// Tells the program's OSC input, as a desk does.
void send_osc(const std::string& address, float value) {
    const std::string packet = nv::test::osc_float_message(address, value);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kOscPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

int run_peer(const std::string& args) {
    const char* src = std::getenv("NV_SOURCE_DIR");
    const std::string cmd = "/usr/bin/python3 '" + std::string(src ? src : ".") + "/tests/yrp/net/yrp_peer.py' " + args;
    return std::system(cmd.c_str());
}

TEST(CueScripts, AFailingAndALoopingCueAreLoggedAndTheNextCueStillRuns) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    auto s = nv::test::loopback_source_settings(kYrpPort);
    nv::test::listen_to_osc_on_loopback(s, kOscPort);
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
    const std::map<std::string, std::vector<nv::project::CueEntry>> cues = {
        {"Song", {{"fails", 1.0, 0.0, 11, false}, {"loops", 1.5, 0.0, 12, false}, {"after", 2.5, 0.0, 13, false}}}};
    const nv::project::ScriptMap scripts = {
        {11, "error('cue eleven failed')"}, {12, "while true do end"}, {13, "error('cue thirteen ran')"}};
    ASSERT_TRUE(nv::project::write_sheets(p.config() / "project.ods",
                                          {nv::project::cuelist_sheet(cues), nv::project::scripts_sheet(scripts)},
                                          "test")
                    .has_value());

    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    send_osc("/deck/select", 1.0f);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(run_peer("play 127.0.0.1 127.0.0.1 " + std::to_string(kYrpPort) + " Song 3.5"), 0);

    EXPECT_TRUE(p.wait_log("cue eleven failed", 10s));
    EXPECT_TRUE(p.wait_log("Lua error (cue 12): ", 5s));
    EXPECT_TRUE(p.wait_log("stopped: ran longer than 16 ms (an endless loop?)", 5s));
    EXPECT_TRUE(p.wait_log("cue thirteen ran", 5s));
    const auto log = nv::test::read_file(p.log_file());
    const auto eleven = log.find("Lua error (cue 11): ");
    const auto twelve = log.find("Lua error (cue 12): ");
    const auto thirteen = log.find("Lua error (cue 13): ");
    ASSERT_NE(eleven, std::string::npos);
    ASSERT_NE(thirteen, std::string::npos);
    EXPECT_LT(eleven, twelve);
    EXPECT_LT(twelve, thirteen);
    // Each cue fired once.
    EXPECT_EQ(log.find("Lua error (cue 12): ", twelve + 1), std::string::npos);

    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

// Each runs in C, where no VM instruction runs: native metamethods under a long __len, a concat
// swallowed by pcall over and over, a plain find with a long needle.
const char* const kHostile[] = {
    "table.insert(setmetatable({}, {__len = function() return 1000000 end, __index = rawlen, "
    "__newindex = rawequal}), 1, 0)",
    "table.remove(setmetatable({}, {__len = function() return 1000000 end, __index = rawlen, "
    "__newindex = rawequal}), 1)",
    "table.sort(setmetatable({}, {__len = function() return 1000000 end, __index = rawlen, __newindex = rawequal}))",
    "while true do pcall(table.concat, setmetatable({}, {__index = rawlen}), '', 1, 1 << 40) end",
    "local s = string.rep('a', 24 << 20) s:find(string.rep('a', 12 << 20) .. 'b', 1, true)",
};

TEST(CueScripts, NativeLoopsEndAtTheLimitTheNextCueRunsAndAQuitSignalAmongThemExitsAtOnce) {
    if (!fs::exists(program_path())) NV_SKIP_WITHOUT_PEER() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    auto s = nv::test::loopback_source_settings(kYrpPort);
    nv::test::listen_to_osc_on_loopback(s, kOscPort);
    ASSERT_TRUE(nv::test::write_loopback_config(p.config(), s));
    // Cues 11-15 (one of each), cue 20 after them, then cues 30-89 firing every 40 ms until the end.
    std::vector<nv::project::CueEntry> entries;
    nv::project::ScriptMap scripts;
    for (std::uint32_t i = 0; i < 5; ++i) {
        entries.push_back({"hostile", 1.0 + 0.1 * i, 0.0, 11 + i, false});
        scripts[11 + i] = kHostile[i];
    }
    entries.push_back({"after", 1.6, 0.0, 20, false});
    scripts[20] = "error('cue twenty ran')";
    for (std::uint32_t i = 0; i < 60; ++i) {
        entries.push_back({"more", 2.0 + 0.1 * i, 0.0, 30 + i, false});
        scripts[30 + i] = kHostile[i % 5];
    }
    ASSERT_TRUE(nv::project::write_sheets(
                    p.config() / "project.ods",
                    {nv::project::cuelist_sheet({{"Song", entries}}), nv::project::scripts_sheet(scripts)}, "test")
                    .has_value());

    p.start();
    ASSERT_TRUE(p.wait_log("Main window shown")) << p.stderr_text();
    send_osc("/deck/select", 1.0f);
    std::this_thread::sleep_for(300ms);
    // In the background: the track plays on while the signal arrives.
    ASSERT_EQ(run_peer("play 127.0.0.1 127.0.0.1 " + std::to_string(kYrpPort) + " Song 8.5 &"), 0);

    EXPECT_TRUE(p.wait_log("cue twenty ran", 20s));
    const auto log = nv::test::read_file(p.log_file());
    for (int id = 11; id <= 15; ++id)
        EXPECT_NE(log.find("Lua error (cue " + std::to_string(id) +
                           "): runtime error: stopped: ran longer than 16 ms (an endless loop?)"),
                  std::string::npos)
            << id << "\n"
            << log;
    EXPECT_LT(log.find("Lua error (cue 15): "), log.find("Lua error (cue 20): "));

    ASSERT_TRUE(p.wait_log("Lua error (cue 32): ", 10s));
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
    EXPECT_TRUE(p.wait_log("Exit saves finished; shutting down", 1s));
    EXPECT_FALSE(p.wait_log("leaving it running", 0s));
}

}  // namespace
