// The sender on the real clock: it holds its rate. Alone in the quiet phase, since a busy machine
// makes any thread miss frames (the sender makes none up, by design).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "../fake_runtime.h"
#include "waveform/ndi/sender_thread.h"

namespace nv::waveform::ndi {
namespace {

using namespace std::chrono_literals;
using nv::test::field;

class NdiPacing : public ::testing::TestWithParam<double> {};

TEST_P(NdiPacing, HoldsTheRateWithinFivePercent) {
    const double fps = GetParam();
    FakeRuntime fake;
    {
        auto service = NdiService::start({});
        service.output()->set_output_format(64, 36, fps);
        service.output()->set_enabled(true);
        std::this_thread::sleep_for(3500ms);
    }
    // Frames of the new format over 3 s after the first one.
    std::vector<long long> times;
    for (const auto& f : fake.frames())
        if (field(f, "xres") == "64") times.push_back(std::stoll(field(f, "us")));
    ASSERT_GT(times.size(), 10u);
    const long long end = times.front() + 3'000'000;
    const auto count = std::count_if(times.begin(), times.end(), [&](long long t) { return t < end; });
    EXPECT_NEAR(static_cast<double>(count), fps * 3.0, fps * 3.0 * 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rates, NdiPacing, ::testing::Values(25.0, 30.0, 60.0),
                         [](const auto& info) { return "fps" + std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace nv::waveform::ndi
