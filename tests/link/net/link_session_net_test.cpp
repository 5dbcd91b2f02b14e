// The whole program with Link on and a live deck, two session members in namespaces of their
// own, all on one bridge captured by tshark; checked by tests/link/link_session.py.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "link_harness.h"
#include "settings/settings.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::link::test;

#ifdef NV_PROGRAM_PATH
TEST(LinkSessionProgram, DeckTempoAndBeatReachEveryMemberWhoLeaveAndReturnAsTheyShould) {
    sh("ip link set lo up");
    BridgedNamespaces bridged("nvbr", "nvls", "10.74.0", 2, 3, true);
    const auto& namespaces = bridged.names;
    sh("ip addr add 10.74.0.1/24 dev nvbr");
    sh("ip route replace 224.0.0.0/4 dev nvbr");
    nv::test::TempDir dir;
    sh("chmod 777 " + dir.path().string());  // tshark may drop to its own user to write
    const fs::path config = dir.path() / "cfg" / "NembraViewerPro";
    fs::create_directories(config);
    auto s = nv::settings::initial_settings();
    s.ip = "127.0.0.1";
    s.port = 3650;
    s.multicast = false;
    s.osc_enabled = true;
    s.osc_receiver_ip = "127.0.0.1";
    s.osc_receiver_port = 8000;
    s.ableton_link_enabled = true;
    ASSERT_TRUE(s.serialize(config / "settings.json").has_value());
    // Deck 1 takes player 1 from the sender's address.
    nv::test::write_file(config / "state.json", R"({"sources": [)" + std::to_string(INADDR_LOOPBACK) +
                                                    R"(, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]})");
    const std::string script = std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/link/link_session.py";
#ifdef __SANITIZE_ADDRESS__
    const std::string slack = "2";  // sanitized programs run several times slower
#else
    const std::string slack = "1";
#endif
    const std::string out = output_of("/usr/bin/python3 " + script + " " + slack + " " + NV_PROGRAM_PATH + " " +
                                      dir.path().string() + " " + NV_LINK_PEER + " nvbr " + dir.path().string() + " " +
                                      namespaces[0] + " " + namespaces[1] + " 2>&1; echo exit=$?");
    std::cout << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}
#endif

}  // namespace
