#include "app/log_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace nv::app {

namespace {
using std::chrono::floor;
using std::chrono::sys_days;

template <typename Out>
Out date_to(Out out, sys_days days) {
    const std::chrono::year_month_day ymd{days};
    return fmt::format_to(out, "{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()));
}

std::string date_of(sys_days days) {
    std::string out;
    date_to(std::back_inserter(out), days);
    return out;
}

template <typename Out>
Out timestamp_to(Out out, std::chrono::system_clock::time_point time) {
    const auto days = floor<std::chrono::days>(time);
    const auto micros = floor<std::chrono::microseconds>(time - days).count();
    const auto secs = micros / 1'000'000;
    out = date_to(out, days);
    return fmt::format_to(out, "T{:02}:{:02}:{:02}.{:06}Z", secs / 3600, secs / 60 % 60, secs % 60, micros % 1'000'000);
}

bool has_control(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Room past the text's own bound for the notes the front end adds (what was cut, what was held).
constexpr std::size_t kNoteRoom = 128;

// Escaping only when needed keeps the common line free of extra allocations. A text past the
// bound (one that did not come through the front end) is cut here, so no line is ever long.
template <typename Out>
Out text_to(Out out, std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes && !has_control(text)) return std::copy(text.begin(), text.end(), out);
    const std::size_t kept = log::escaped_prefix(text, max_bytes);
    const std::string escaped =
        log::escape_control(text.substr(0, kept), max_bytes) + log::cut_note(text.size() - kept);
    return std::copy(escaped.begin(), escaped.end(), out);
}
}  // namespace

std::int64_t utc_day(std::chrono::system_clock::time_point time) {
    return floor<std::chrono::days>(time).time_since_epoch().count();
}

std::string utc_date_text(std::int64_t day) { return date_of(sys_days{std::chrono::days{day}}); }

namespace {
constexpr std::string_view kDailyPrefix = "nembra.log.";
}  // namespace

std::string daily_log_name(std::int64_t day) { return std::string(kDailyPrefix) + utc_date_text(day); }

bool is_daily_log_name(std::string_view name) {
    if (!name.starts_with(kDailyPrefix)) return false;
    const std::string_view date = name.substr(kDailyPrefix.size());
    if (date.size() != 10) return false;
    for (std::size_t i = 0; i < date.size(); ++i)
        if (i == 4 || i == 7 ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
    const auto number = [&](std::size_t at, std::size_t size) {
        unsigned value = 0;
        for (char c : date.substr(at, size)) value = value * 10 + static_cast<unsigned>(c - '0');
        return value;
    };
    // A real day only: "2020-13-45" is someone else's file.
    const std::chrono::year_month_day ymd{std::chrono::year{static_cast<int>(number(0, 4))},
                                          std::chrono::month{number(5, 2)}, std::chrono::day{number(8, 2)}};
    return ymd.ok();
}

std::string utc_timestamp_text(std::chrono::system_clock::time_point time) {
    std::string out;
    timestamp_to(std::back_inserter(out), time);
    return out;
}

std::string format_log_line(std::chrono::system_clock::time_point time, log::Level level, std::string_view target,
                            std::string_view message) {
    fmt::memory_buffer buf;
    auto out = timestamp_to(std::back_inserter(buf), time);
    out = fmt::format_to(out, " {:>5} ", log::level_name(level));
    out = text_to(out, target, log::kMaxValueBytes);
    out = fmt::format_to(out, ": ");
    out = text_to(out, message, log::kMaxMessageBytes + kNoteRoom);
    *out++ = '\n';
    return fmt::to_string(buf);
}

}  // namespace nv::app
