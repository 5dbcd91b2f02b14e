#include "diag/geo.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/crash_scope.h"
#include "core/log.h"
#include "diag_harness.h"
#include "testsupport/eventually.h"

namespace nv::diag {
namespace {

// What a cycle's start saw on the calling thread: its name, the crash-report tags the cycle before
// left there (emptied after reading, so each record holds only what one cycle set) and the stored
// position.
struct CycleStart {
    std::string thread;
    core::crash_scope::Tags tags;
    std::optional<LocationFix> stored;
};

// Answers from a script: one entry per cycle; the last one repeats.
class ScriptedProvider final : public LocationProvider {
public:
    struct Step {
        std::expected<LocationAccess, std::string> access;
        std::expected<LocationReading, std::string> reading;
    };
    explicit ScriptedProvider(std::deque<Step> steps) : steps_(std::move(steps)) {}
    std::expected<LocationAccess, std::string> request_access() override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(starts->mutex);
        starts->list.push_back({name, core::crash_scope::thread_tags(), stored_location()});
        core::crash_scope::clear_thread_tags();
        std::lock_guard steps_lock(mutex_);
        return steps_.front().access;
    }
    std::expected<LocationReading, std::string> position() override {
        std::lock_guard lock(mutex_);
        auto r = steps_.front().reading;
        if (steps_.size() > 1) steps_.pop_front();
        return r;
    }

    struct Starts {
        std::mutex mutex;
        std::vector<CycleStart> list;
        std::vector<CycleStart> copy() {
            std::lock_guard lock(mutex);
            return list;
        }
    };
    // Outlives the provider, which goes with the thread that owns it.
    std::shared_ptr<Starts> starts = std::make_shared<Starts>();

private:
    std::mutex mutex_;
    std::deque<Step> steps_;
};

class Geo : public test::ActiveScope {};

TEST_F(Geo, RoundsStoresAndTagsOnlyChangesOnTheGeoThread) {
    auto owned = std::make_unique<ScriptedProvider>(
        std::deque<ScriptedProvider::Step>{{LocationAccess::Allowed, LocationReading{48.857, 2.2951}},
                                           {LocationAccess::Allowed, LocationReading{48.8649, 2.3049}},
                                           {LocationAccess::Allowed, LocationReading{-0.1, 52.5}}});
    const auto starts = owned->starts;
    auto thread = GeoThread::start(std::move(owned), std::chrono::milliseconds(10));
    ASSERT_TRUE(test::eventually([&] { return starts->copy().size() >= 4; }));
    thread = GeoThread();
    const auto seen = starts->copy();
    for (const auto& s : seen) EXPECT_EQ(s.thread, "geo");
    EXPECT_TRUE(seen[0].tags.empty());
    EXPECT_FALSE(seen[0].stored);
    EXPECT_EQ(seen[1].stored, (LocationFix{48.86, 2.3}));
    EXPECT_EQ(seen[1].tags, (core::crash_scope::Tags{{"site_lat", "48.86"}, {"site_lon", "2.30"}}));
    // The same pair after rounding: no change, the tags are not touched.
    EXPECT_EQ(seen[2].stored, (LocationFix{48.86, 2.3}));
    EXPECT_TRUE(seen[2].tags.empty());
    EXPECT_EQ(seen[3].stored, (LocationFix{-0.1, 52.5}));
    EXPECT_EQ(seen[3].tags, (core::crash_scope::Tags{{"site_lat", "-0.10"}, {"site_lon", "52.50"}}));
    // They are the geo thread's tags, not the caller's.
    EXPECT_TRUE(core::crash_scope::thread_tags().empty());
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
    log::ScopedCapture capture(log::Level::Debug);
    auto owned = std::make_unique<ScriptedProvider>(
        std::deque<ScriptedProvider::Step>{{LocationAccess::Allowed, std::unexpected(std::string("service off"))},
                                           {LocationAccess::Allowed, LocationReading{52.5201, 13.4049}}});
    auto thread = GeoThread::start(std::move(owned), std::chrono::milliseconds(20));
    ASSERT_TRUE(test::eventually([] { return stored_location().has_value(); }));
    EXPECT_EQ(stored_location(), (LocationFix{52.52, 13.4}));
    // The failure is one DEBUG line on the geo thread, and nothing else is logged.
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Debug);
    EXPECT_EQ(events[0].message, "Location unavailable: service off");
    EXPECT_EQ(events[0].thread_name, "geo");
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
