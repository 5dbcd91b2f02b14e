// The whole program with Link on and a live deck, two session members in namespaces of their
// own, all on one bridge captured by tshark; checked by tests/link/link_session.py.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "app/program_harness.h"
#include "link_harness.h"
#include "settings/settings.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::link::test;

#ifdef NV_PROGRAM_PATH
#ifdef __SANITIZE_ADDRESS__
const std::string kSlack = "2";  // sanitized programs run several times slower
#else
const std::string kSlack = "1";
#endif

// A home whose settings turn Link on, take YRP on 127.0.0.1:3650 and OSC input on 127.0.0.1:8000.
void write_program_home(const fs::path& home) {
    sh("chmod 777 " + home.string());  // tshark may drop to its own user to write
    const fs::path config = home / "cfg" / "NembraViewerPro";
    auto s = nv::test::loopback_source_settings(3650);
    nv::test::listen_to_osc_on_loopback(s, 8000);
    s.ableton_link_enabled = true;
    ASSERT_TRUE(nv::test::write_loopback_config(config, s));
}

std::string run_script(const std::string& name, const std::string& args) {
    const std::string script = std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/link/" + name;
    const std::string out = output_of("/usr/bin/python3 " + script + " " + args + " 2>&1; echo exit=$?");
    std::cout << out;
    return out;
}

TEST(LinkSessionProgram, DeckTempoAndBeatReachEveryMemberWhoLeaveAndReturnAsTheyShould) {
    sh("ip link set lo up");
    BridgedNamespaces bridged("nvbr", "nvls", "10.74.0", 2, 3, true);
    const auto& namespaces = bridged.names;
    sh("ip addr add 10.74.0.1/24 dev nvbr");
    sh("ip route replace 224.0.0.0/4 dev nvbr");
    nv::test::TempDir dir;
    write_program_home(dir.path());
    const std::string out = run_script("link_session.py", kSlack + " " + NV_PROGRAM_PATH + " " + dir.path().string() +
                                                              " " + NV_LINK_PEER + " nvbr " + dir.path().string() + " " +
                                                              namespaces[0] + " " + namespaces[1]);
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST(LinkSessionProgram, JoinsAnotherMakersSessionSetsItsTempoAndFollowsItsChange) {
    sh("ip link set lo up");
    BridgedNamespaces bridged("nvbr", "nvfp", "10.76.0", 2, 2, true);
    sh("ip addr add 10.76.0.1/24 dev nvbr");
    sh("ip route replace 224.0.0.0/4 dev nvbr");
    nv::test::TempDir dir;
    write_program_home(dir.path());
    const std::string out = run_script("foreign_peer.py", "drive " + kSlack + " " + NV_PROGRAM_PATH + " " +
                                                              dir.path().string() + " " + dir.path().string() + " " +
                                                              bridged.names[0] + " 10.76.0.2");
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}
#endif

}  // namespace
