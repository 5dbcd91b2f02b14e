// Which timeline and which session a peer takes.
#include "link/session/session_decision.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace nv::link;

Timeline tl(double tempo, std::uint64_t secs, std::uint32_t nanos = 0) { return Timeline{tempo, 0, {secs, nanos}}; }
SessionId sid(std::uint8_t first) { return SessionId{{first, 1, 1, 1, 1, 1, 1, 1}}; }

TEST(SessionDecision, TimelineOfOurSession) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Timeline ours, theirs;
        bool replaces;
    } cases[] = {
        {tl(120, 5), tl(128, 6), true},          // later origin
        {tl(120, 5, 10), tl(100, 5, 11), true},  // later by a nanosecond
        {tl(120, 6), tl(128, 5), false},         // earlier origin
        {tl(120, 5), tl(128, 5), true},          // tie: higher tempo
        {tl(128, 5), tl(120, 5), false},         // tie: lower tempo
        {tl(128, 5), tl(128, 5), false},         // the same
        {tl(120, 5), tl(0, 9), false},           // never a tempo of 0
        {tl(120, 5), tl(-1, 9), false},
        {tl(120, 5), tl(nan, 9), false},
        {tl(120, 5), tl(std::numeric_limits<double>::infinity(), 9), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaces_timeline(c.ours, c.theirs), c.replaces)
            << c.theirs.tempo << " at " << c.theirs.time_origin.secs;
}

TEST(SessionDecision, JoiningAnotherSession) {
    struct Case {
        SessionId ours;
        std::int64_t our_age_ms;
        SessionId theirs;
        std::int64_t their_age_ms;
        bool joins;
    } cases[] = {
        {sid(1), 1'000, sid(2), 1'501, true},        // older by over 500 ms, larger id
        {sid(1), 1'000, sid(2), 1'500, false},       // older by exactly 500 ms: the id decides
        {sid(2), 1'000, sid(1), 1'500, true},        // within 500 ms, smaller id
        {sid(2), 1'000, sid(1), 500, true},          // younger but within 500 ms, smaller id
        {sid(2), 1'000, sid(1), 499, false},         // younger by over 500 ms
        {sid(1), 1'000, sid(2), 1'000, false},       // same age, larger id
        {sid(1), 1'000, sid(1), 9'000, false},       // our own session
        {sid(1), 1'000, SessionId{}, 9'000, false},  // session 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(joins_session(c.ours, Micros{c.our_age_ms * 1000}, c.theirs, Micros{c.their_age_ms * 1000}), c.joins)
            << to_text(c.ours) << " " << c.our_age_ms << " vs " << to_text(c.theirs) << " " << c.their_age_ms;
}

}  // namespace
