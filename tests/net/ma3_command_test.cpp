#include <gtest/gtest.h>

#include "net/network_state.h"

namespace nv::net {
namespace {

TEST(Ma3CommandLine, ReplacesEveryBpmWithTwoDecimals) {
    struct Case {
        std::string template_text;
        double bpm;
        std::string expected;
    };
    const Case cases[] = {
        {"Master 3.1 At BPM $BPM", 128, "Master 3.1 At BPM 128.00"},
        {"$BPM and $BPM", 120, "120.00 and 120.00"},
        {"$BPM$BPM", 127.456, "127.46127.46"},
        {"no placeholder", 99, "no placeholder"},
        {"$BP", 99, "$BP"},
        {"", 99, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ma3_command_line(c.template_text, c.bpm), c.expected) << c.template_text;
}

}  // namespace
}  // namespace nv::net
