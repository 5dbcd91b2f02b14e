#pragma once
// The machine's public site as the CDN trace page tells it, the process-wide record of the last
// one found, and the crash-report record hook that stamps it (and the last position) on records.
#include <optional>
#include <string>
#include <string_view>

#include "diag/log_record.h"

namespace nv::diag {

struct SiteInfo {
    std::string public_ip;  // never empty
    std::string country;
    std::string colo;
    bool operator==(const SiteInfo&) const = default;
};

// Reads the "key=value" lines of a trace page; none when it names no address.
std::optional<SiteInfo> parse_trace_page(std::string_view text);

// The body as UTF-8: decoded with the charset the Content-Type names, else taken as UTF-8;
// undecodable bytes become U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view content_type);

// The stored record; none until a lookup found one.
std::optional<SiteInfo> stored_site();

// Takes a lookup's result: when it differs from the stored one, logs it, tags the calling thread's
// crash-report scope and stores it. Returns whether it changed.
bool take_site_result(const SiteInfo& site);

// Adds client.public_ip, client.country, client.colo and, once a position is known, client.lat and
// client.lon to a record; attributes the record already has keep their values.
LogRecord apply_site_tags(LogRecord record);

// Empties the stored record (tests only; the program never clears it).
void reset_site_for_tests();

}  // namespace nv::diag
