#include "core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nv::log {
namespace {

using namespace std::chrono_literals;

TEST(EscapeControl, CutsOutsideTextAtTheLimitOnACharacterBoundary) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string a199(199, 'a');
    const Case cases[] = {
        {"plain", "plain"},
        {"a\nb\x1b", "a\\nb\\x1b"},
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(300, 'a'), std::string(200, 'a') + "\u2026(+100 bytes)"},
        // The escape is what counts: 50 escapes of four bytes fill the line.
        {std::string(60, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += "\\x01";
             return s + "\u2026(+10 bytes)";
         }()},
        // A two-byte character that would straddle the limit is left out whole.
        {a199 + "\xc3\xa9" + "zz", a199 + "\u2026(+4 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control(c.in), c.out) << c.in.size();
    EXPECT_EQ(escape_control(std::string(300, 'a'), 1000), std::string(300, 'a'));
}

TEST(JoinCapped, StopsAtTheLimitAndCountsTheRest) {
    EXPECT_EQ(join_capped(std::vector<double>{1, 2.5}), "1, 2.5");
    EXPECT_EQ(join_capped(std::vector<double>{}), "");
    const std::vector<double> many(40'000, 0.30000000000000004);
    const std::string joined = join_capped(many);
    EXPECT_LT(joined.size(), 260u);
    EXPECT_TRUE(joined.ends_with("values)")) << joined;
    EXPECT_TRUE(joined.starts_with("0.30000000000000004, 0.30000000000000004")) << joined;
}

TEST(RateLimit, LetsOneLinePerIntervalThroughAndCountsTheRest) {
    RateLimit limit(10s);
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(limit.admit(t0), std::optional<std::uint64_t>(0));
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(limit.admit(t0 + i * 1s));
    EXPECT_EQ(limit.admit(t0 + 10s), std::optional<std::uint64_t>(5));
    EXPECT_FALSE(limit.admit(t0 + 11s));
    EXPECT_EQ(limit.admit(t0 + 25s), std::optional<std::uint64_t>(1));
    EXPECT_EQ(limit.admit(t0 + 40s), std::optional<std::uint64_t>(0));
    EXPECT_EQ(held_note(0), "");
    EXPECT_EQ(held_note(5), " (5 similar lines suppressed)");
}

}  // namespace
}  // namespace nv::log
