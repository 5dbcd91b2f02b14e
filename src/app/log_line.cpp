#include "app/log_line.h"

#include <fmt/format.h>

namespace nv::app {

namespace {
using std::chrono::floor;
using std::chrono::sys_days;

std::string date_of(sys_days days) {
    const std::chrono::year_month_day ymd{days};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}
}  // namespace

std::int64_t utc_day(std::chrono::system_clock::time_point time) {
    return floor<std::chrono::days>(time).time_since_epoch().count();
}

std::string utc_date_text(std::int64_t day) { return date_of(sys_days{std::chrono::days{day}}); }

std::string daily_log_name(std::int64_t day) { return "nembra.log." + utc_date_text(day); }

std::string utc_timestamp_text(std::chrono::system_clock::time_point time) {
    const auto days = floor<std::chrono::days>(time);
    const auto micros = floor<std::chrono::microseconds>(time - days).count();
    const auto secs = micros / 1'000'000;
    return fmt::format("{}T{:02}:{:02}:{:02}.{:06}Z", date_of(days), secs / 3600, secs / 60 % 60, secs % 60,
                       micros % 1'000'000);
}

std::string format_log_line(std::chrono::system_clock::time_point time, log::Level level, std::string_view target,
                            std::string_view message) {
    return fmt::format("{} {:>5} {}: {}\n", utc_timestamp_text(time), log::level_name(level),
                       log::escape_control(target), log::escape_control(message));
}

}  // namespace nv::app
