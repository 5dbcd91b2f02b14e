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
    BridgedNamespaces bridged("nvbr", "nvlp", "10.74.0", 1, 3);
    const auto& namespaces = bridged.names;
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
    std::cout << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

}  // namespace
