#include "diag/geo.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "core/crash_scope.h"
#include "core/log.h"
#include "diag_harness.h"
#include "testsupport/eventually.h"

namespace nv::diag {
namespace {

// Answers from a script: one entry per cycle; the last one repeats.
class ScriptedProvider final : public LocationProvider {
public:
    struct Step {
        std::expected<LocationAccess, std::string> access;
        std::expected<LocationReading, std::string> reading;
    };
    explicit ScriptedProvider(std::deque<Step> steps) : steps_(std::move(steps)) {}
    std::expected<LocationAccess, std::string> request_access() override {
        std::lock_guard lock(mutex_);
        ++cycles;
        return current().access;
    }
    std::expected<LocationReading, std::string> position() override {
        std::lock_guard lock(mutex_);
        auto r = current().reading;
        if (steps_.size() > 1) steps_.pop_front();
        return r;
    }
    int cycles = 0;

private:
    const Step& current() const { return steps_.front(); }
    std::mutex mutex_;
    std::deque<Step> steps_;
};

class Geo : public test::ActiveScope {};

TEST_F(Geo, RoundsStoresAndTagsOnlyChanges) {
    ScriptedProvider provider({{LocationAccess::Allowed, LocationReading{48.857, 2.2951}},
                               {LocationAccess::Allowed, LocationReading{48.8649, 2.3049}},
                               {LocationAccess::Allowed, LocationReading{-0.1, 52.5}}});
    ASSERT_TRUE(geolocation_cycle(provider));
    EXPECT_EQ(stored_location(), (LocationFix{48.86, 2.3}));
    auto tags = core::crash_scope::thread_tags();
    EXPECT_EQ(tags["site_lat"], "48.86");
    EXPECT_EQ(tags["site_lon"], "2.30");
    // The same pair after rounding: no change, the tags are not touched.
    core::crash_scope::clear_thread_tags();
    ASSERT_TRUE(geolocation_cycle(provider));
    EXPECT_TRUE(core::crash_scope::thread_tags().empty());
    ASSERT_TRUE(geolocation_cycle(provider));
    tags = core::crash_scope::thread_tags();
    EXPECT_EQ(tags["site_lat"], "-0.10");
    EXPECT_EQ(tags["site_lon"], "52.50");
}

TEST_F(Geo, ReadingsOutOfRangeAreIgnored) {
    for (auto reading : {LocationReading{90.01, 0}, LocationReading{0, -180.5},
                         LocationReading{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        ScriptedProvider provider({{LocationAccess::Allowed, reading}});
        EXPECT_TRUE(geolocation_cycle(provider));
        EXPECT_FALSE(stored_location());
    }
    EXPECT_DOUBLE_EQ(round_to_hundredths(-2.345), -2.35);
    EXPECT_DOUBLE_EQ(round_to_hundredths(52.5249), 52.52);
}

TEST_F(Geo, DeniedEndsTheThreadSilently) {
    log::ScopedCapture capture;
    auto owned = std::make_unique<ScriptedProvider>(
        std::deque<ScriptedProvider::Step>{{LocationAccess::Denied, std::unexpected(std::string("unused"))}});
    auto thread = GeoThread::start(std::move(owned), std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    thread = GeoThread();  // joins at once: the body has ended
    EXPECT_FALSE(stored_location());
    EXPECT_TRUE(capture.events().empty());
    // The platform's provider never allows access.
    EXPECT_FALSE(geolocation_cycle(*system_location_provider()));
}

TEST_F(Geo, AFailedCycleIsFollowedByAWorkingOne) {
    log::ScopedCapture capture;
    auto owned = std::make_unique<ScriptedProvider>(
        std::deque<ScriptedProvider::Step>{{LocationAccess::Allowed, std::unexpected(std::string("service off"))},
                                           {LocationAccess::Allowed, LocationReading{52.5201, 13.4049}}});
    auto thread = GeoThread::start(std::move(owned), std::chrono::milliseconds(20));
    ASSERT_TRUE(test::eventually([] { return stored_location().has_value(); }));
    EXPECT_EQ(stored_location(), (LocationFix{52.52, 13.4}));
    // The failure is a DEBUG event only: nothing at INFO or above.
    for (const auto& e : capture.events()) EXPECT_LT(e.level, log::Level::Info) << e.message;
    // The long pause is cut short when the thread is asked to stop.
    auto waiting = GeoThread::start(std::make_unique<ScriptedProvider>(std::deque<ScriptedProvider::Step>{
                                        {LocationAccess::Allowed, LocationReading{1, 1}}}),
                                    std::chrono::hours(1));
    const auto before = std::chrono::steady_clock::now();
    waiting = GeoThread();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace nv::diag
