// main() for network test programs: every test runs inside a private network namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "testsupport/netns.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    if (!listing) {
        if (auto err = nv::test::enter_fresh_netns(); !err.empty()) {
            std::fprintf(stderr, "network namespace: %s\n", err.c_str());
            return 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
