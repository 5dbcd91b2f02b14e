// Three link_peer processes in namespaces of their own on one bridge, captured by tshark and
// checked by tests/link/three_peers.py.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "link_harness.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace nv::link::test;

TEST(LinkPeers, ThreeProcessesOnABridgeFindAnswerAndDropEachOther) {
    const std::string tag = std::to_string(::getpid());
    sh("ip link add nvbr type bridge mcast_snooping 0");
    sh("ip link set nvbr up");
    std::vector<std::string> namespaces;
    for (int i = 1; i <= 3; ++i) {
        const std::string ns = "nvlp" + tag + "_" + std::to_string(i), veth = "nvl" + std::to_string(i);
        sh("ip netns add " + ns);
        namespaces.push_back(ns);
        sh("ip link add " + veth + " type veth peer name " + veth + "p");
        sh("ip link set " + veth + "p netns " + ns);
        sh("ip link set " + veth + " master nvbr up");
        sh("ip -n " + ns + " link set lo up");
        sh("ip -n " + ns + " addr add 10.74.0." + std::to_string(i) + "/24 dev " + veth + "p");
        sh("ip -n " + ns + " link set " + veth + "p up");
    }
    nv::test::TempDir dir;
    sh("chmod 777 " + dir.path().string());  // tshark may drop to its own user to write
    const std::string script = std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/link/three_peers.py";
#ifdef __SANITIZE_ADDRESS__
    const std::string slack = "2";  // sanitized peers run several times slower
#else
    const std::string slack = "1";
#endif
    const std::string out =
        output_of("/usr/bin/python3 " + script + " " + slack + " " + NV_LINK_PEER + " nvbr " + dir.path().string() +
                  " " + namespaces[0] + " " + namespaces[1] + " " + namespaces[2] + " 2>&1; echo exit=$?");
    for (const auto& ns : namespaces) (void)nv::test::run_command("ip netns del " + ns);
    std::cout << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

}  // namespace
