// The whole program runs the scripts of cues the live track passes, fed by the YRP sender: a
// failing and an endless cue are logged with their errors and neither holds up the cue after them.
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
    if (!fs::exists(program_path())) GTEST_SKIP() << "the program is built only with the UI";
    nv::test::TempDir dir;
    Program p(dir.path());
    fs::create_directories(p.config());
    auto s = nv::settings::initial_settings();
    s.ip = "127.0.0.1";
    s.port = kYrpPort;
    s.multicast = false;
    s.osc_enabled = true;
    s.osc_receiver_ip = "127.0.0.1";
    s.osc_receiver_port = kOscPort;
    ASSERT_TRUE(s.serialize(p.config() / "settings.json").has_value());
    // Deck 1 takes player 1 from the sender's address.
    nv::test::write_file(p.config() / "state.json", R"({"sources": [)" + std::to_string(INADDR_LOOPBACK) +
                                                        R"(, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]})");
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

}  // namespace
