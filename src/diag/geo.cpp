#include "diag/geo.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "core/crash_scope.h"
#include "core/log.h"

namespace nv::diag {

namespace {

constexpr std::string_view kGeoTarget = "NembraViewer3::geo";

struct FixRecord {
    std::shared_mutex mutex;
    std::optional<LocationFix> value;
};

FixRecord& fix_record() {
    static FixRecord* record = new FixRecord();  // never destroyed: loggers may run at exit
    return *record;
}

class NoLocationService final : public LocationProvider {
public:
    std::expected<LocationAccess, std::string> request_access() override { return LocationAccess::Denied; }
    std::expected<LocationReading, std::string> position() override {
        return std::unexpected(std::string("no location service"));
    }
};

}  // namespace

std::unique_ptr<LocationProvider> system_location_provider() { return std::make_unique<NoLocationService>(); }

std::optional<LocationFix> stored_location() {
    auto& r = fix_record();
    std::shared_lock lock(r.mutex);
    return r.value;
}

void reset_location_for_tests() {
    auto& r = fix_record();
    std::unique_lock lock(r.mutex);
    r.value.reset();
}

double round_to_hundredths(double degrees) { return std::round(degrees * 100.0) / 100.0; }

bool geolocation_cycle(LocationProvider& provider) {
    auto access = provider.request_access();
    if (!access) {
        log::debug(kGeoTarget, "Location unavailable: {}", log::escape_control(access.error()));
        return true;
    }
    if (*access != LocationAccess::Allowed) return false;
    auto reading = provider.position();
    if (!reading) {
        log::debug(kGeoTarget, "Location unavailable: {}", log::escape_control(reading.error()));
        return true;
    }
    const double lat = reading->latitude, lon = reading->longitude;
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return true;
    const LocationFix fix{round_to_hundredths(lat), round_to_hundredths(lon)};
    auto& r = fix_record();
    {
        std::shared_lock lock(r.mutex);
        if (r.value == fix) return true;
    }
    {
        std::unique_lock lock(r.mutex);
        r.value = fix;
    }
    core::crash_scope::set_tag("site_lat", fmt::format("{:.2f}", fix.latitude));
    core::crash_scope::set_tag("site_lon", fmt::format("{:.2f}", fix.longitude));
    return true;
}

GeoThread GeoThread::start(std::unique_ptr<LocationProvider> provider, std::chrono::steady_clock::duration pause) {
    GeoThread t;
    t.worker_ = core::Worker("geo", [provider = std::move(provider), pause](std::stop_token stop) {
        log::set_thread_name("geo");
        while (!stop.stop_requested()) {
            if (!geolocation_cycle(*provider)) return;
            if (!core::sleep_for(stop, pause)) return;
        }
    });
    return t;
}

}  // namespace nv::diag
