#include "platform/datagram_batch.h"

#include <gtest/gtest.h>

namespace nv::platform {
namespace {

using namespace std::chrono_literals;

// A kernel stamp anchors a datagram where it arrived while it is younger than the bound; one
// older, or ahead of the wall clock, is a clock that stepped and counts as now.
TEST(SteadyArrival, AStampAnchorsOnlyWithinItsBound) {
    const auto wall = std::chrono::system_clock::time_point{} + 1000h;
    const auto steady = std::chrono::steady_clock::time_point{} + 5h;
    struct Case {
        std::chrono::nanoseconds age;
        std::chrono::nanoseconds anchored_back;
    };
    const Case cases[] = {
        {0ns, 0ns},            // no wait
        {3ms, 3ms},            // a short wait
        {160ms, 160ms},        // the bound itself
        {161ms, 0ns},          // past it: a step
        {900ms, 0ns},          // a step under a second
        {-20ms, 0ns},          // ahead: a step back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age.count());
        const auto stamp = wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(c.age);
        EXPECT_EQ(steady - steady_arrival(stamp, wall, steady, 160ms), c.anchored_back);
    }
}

}  // namespace
}  // namespace nv::platform
