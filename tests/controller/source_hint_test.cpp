#include "controller/source_hint.h"

#include <gtest/gtest.h>

namespace nv::controller {
namespace {

TEST(SourceHint, NamesTheListenersAddressOrThisComputerForEveryInterface) {
    struct Case {
        const char* ip;
        std::uint16_t port;
        const char* want;
    };
    for (const auto& c : {
             Case{"192.168.1.5", 3650, "No source heard yet: players send to 192.168.1.5:3650 (Settings \u2192 Main)"},
             Case{"127.0.0.1", 3700, "No source heard yet: players send to 127.0.0.1:3700 (Settings \u2192 Main)"},
             Case{"", 3650, "No source heard yet: players send to port 3650 of this computer (Settings \u2192 Main)"},
             Case{"0.0.0.0", 65535,
                  "No source heard yet: players send to port 65535 of this computer (Settings \u2192 Main)"},
         })
        EXPECT_EQ(source_hint_text(c.ip, c.port), c.want) << c.ip;
}

}  // namespace
}  // namespace nv::controller
