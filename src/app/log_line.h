#pragma once
// One line of the daily log file:
//   2025-01-31T12:34:56.789012Z  INFO NembraViewer3::audio: message
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/log.h"

namespace nv::app {

// Days since 1970-01-01 in UTC; the daily file changes when this does.
std::int64_t utc_day(std::chrono::system_clock::time_point time);

// "YYYY-MM-DD" of a UTC day number.
std::string utc_date_text(std::int64_t day);

// "2025-01-31T12:34:56.789012Z"
std::string utc_timestamp_text(std::chrono::system_clock::time_point time);

// "nembra.log.YYYY-MM-DD"
std::string daily_log_name(std::int64_t day);
// True for a name of that form with a date that exists.
bool is_daily_log_name(std::string_view name);

// The whole line including its final line feed. Target and message have control characters
// escaped so that outside text cannot forge or split lines, and are cut to their bounds (a
// message to a few KB), so that no line is long.
std::string format_log_line(std::chrono::system_clock::time_point time, log::Level level, std::string_view target,
                            std::string_view message);

}  // namespace nv::app
