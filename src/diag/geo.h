#pragma once
// The machine's position for crash reports: a provider asked every 30 minutes on the "geo"
// thread, the last position rounded to two decimals, and the crash-report tags of that thread.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/worker.h"

namespace nv::diag {

struct LocationFix {
    double latitude = 0;   // degrees, rounded to two decimals
    double longitude = 0;  // degrees, rounded to two decimals
    bool operator==(const LocationFix&) const = default;
};

struct LocationReading {
    double latitude = 0;
    double longitude = 0;
};

enum class LocationAccess { Allowed, Denied };

// The system's location service. Calls may block; they run on the geo thread only.
class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    virtual std::expected<LocationAccess, std::string> request_access() = 0;
    virtual std::expected<LocationReading, std::string> position() = 0;
};

// This platform offers no location service to the program: access is never allowed.
std::unique_ptr<LocationProvider> system_location_provider();

// The stored position; none until the first fix.
std::optional<LocationFix> stored_location();

// Empties the stored position (tests only; the program never clears it).
void reset_location_for_tests();

// Half away from zero, to two decimals.
double round_to_hundredths(double degrees);

// One cycle: asks for access and a position and stores it when it changed. False when access was
// refused (the thread then ends).
bool geolocation_cycle(LocationProvider& provider);

// The "geo" thread: a cycle, then the pause, until access is refused or stop is asked for.
// Joined when it goes.
class GeoThread {
public:
    static GeoThread start(std::unique_ptr<LocationProvider> provider,
                           std::chrono::steady_clock::duration pause = std::chrono::seconds(1800));
    GeoThread() = default;
    bool running() const { return worker_.joinable(); }

private:
    core::Worker worker_;
};

}  // namespace nv::diag
