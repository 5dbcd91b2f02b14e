#include "controller/source_hint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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

TEST(SourceHint, AQuietSenderIsNamedWithTheTimeItWasLastHeard) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    constexpr std::int64_t at = 1'767'042'250;  // 21:04:10 UTC
    struct Case {
        const char* what;
        const char* source;
        std::optional<std::int64_t> heard;
        std::int64_t now, since;
        const char* want;
    };
    for (const auto& c : {
             Case{"heard a moment ago", "127.0.0.3", at, at + kQuietSeconds - 1, at - 100, ""},
             Case{"quiet for a few seconds", "127.0.0.3", at, at + kQuietSeconds, at - 100,
                  "127.0.0.3 / 1: not heard since 21:04:10"},
             Case{"never heard, just started", "127.0.0.3", std::nullopt, at + 1, at, ""},
             Case{"never heard since the start", "Local", std::nullopt, at + kQuietSeconds, at,
                  "Local / 1: not heard yet"},
             Case{"no sender", "", std::nullopt, at + 100, at, ""},
         })
        EXPECT_EQ(not_heard_text(c.source, 1, c.heard, c.now, c.since), c.want) << c.what;
}

}  // namespace
}  // namespace nv::controller
