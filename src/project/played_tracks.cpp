#include "project/played_tracks.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <tuple>
#include <unordered_map>

#include "core/log.h"
#include "project/text_util.h"
#include "project/workbook_hold.h"

namespace nv::project {
namespace {

using log::kApp;

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<long> utc_offset(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm.tm_gmtoff;
}

std::string esc(std::string_view text) { return log::escape_control(text); }

}  // namespace

bool is_valid(const LocalDateTime& t) {
    if (t.year < -262143 || t.year > 262142 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    return t.day <= days && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
           t.second < 60;
}

std::uint64_t local_datetime_to_millis(const LocalDateTime& t) {
    // The date-time read as UTC; the instant is that minus the offset in force at the instant.
    const std::int64_t wall =
        days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    // Offsets lie within a day of UTC: the ones in force around the wall time are all candidates.
    std::vector<long> offsets;
    for (const std::int64_t probe : {wall - 129600, wall, wall + 129600})
        if (const auto off = utc_offset(static_cast<std::time_t>(probe)))
            if (std::find(offsets.begin(), offsets.end(), *off) == offsets.end()) offsets.push_back(*off);
    if (offsets.empty()) return 0;
    std::optional<std::int64_t> instant;
    for (const long off : offsets) {
        const std::int64_t candidate = wall - off;
        if (utc_offset(static_cast<std::time_t>(candidate)) == off && (!instant || candidate < *instant))
            instant = candidate;
    }
    if (!instant) {
        // Skipped by a change to a later offset: the first instant after the gap is the change
        // itself, which lies between the wall time read at the new and at the old offset.
        std::int64_t lo = wall - *std::max_element(offsets.begin(), offsets.end());
        std::int64_t hi = wall - *std::min_element(offsets.begin(), offsets.end());
        const auto before = utc_offset(static_cast<std::time_t>(lo));
        while (lo + 1 < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (utc_offset(static_cast<std::time_t>(mid)) == before ? lo : hi) = mid;
        }
        instant = hi;
    }
    return *instant <= 0 ? 0 : static_cast<std::uint64_t>(*instant) * 1000;
}

std::string format_local_millis(std::uint64_t millis) {
    const auto seconds = static_cast<std::time_t>(millis / 1000);
    std::tm tm{};
    // Calendar dates end where the date-time pickers' years end.
    if (!localtime_r(&seconds, &tm) || tm.tm_year > 262142 - 1900) return {};
    char buf[64];
    const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

std::string tracklist_csv(const std::vector<TrackEvent>& records, std::uint64_t range_end) {
    // The end of each record: the next record of the same deck, found in one backward pass.
    std::vector<std::uint64_t> ends(records.size(), range_end);
    std::unordered_map<std::string_view, std::uint64_t> next_of_deck;
    for (std::size_t i = records.size(); i-- > 0;) {
        const auto it = next_of_deck.find(records[i].event);
        if (it != next_of_deck.end()) ends[i] = it->second;
        next_of_deck[records[i].event] = records[i].timestamp;
    }
    std::string csv = "title,artist,album,start_time,end_time,play_length\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const std::uint64_t length = ends[i] >= r.timestamp ? ends[i] - r.timestamp : 0;
        csv += fmt::format("{},{},{},{},{},{:02}:{:02}:{:02}\n", csv_quote_field(r.title), csv_quote_field(r.artist),
                           csv_quote_field(r.album), format_local_millis(r.timestamp), format_local_millis(ends[i]),
                           length / 3'600'000, (length / 1000 % 3600) / 60, length / 1000 % 60);
    }
    return csv;
}

void export_playlist(LocalDateTime start, LocalDateTime end, std::shared_ptr<FileDialogs> dialogs,
                     std::optional<std::filesystem::path> track_log) {
    // A range that cannot be exported is shown as well as logged: a silent Export looks as if it worked.
    auto fail = [dialogs](const std::string& text) {
        log::error(kApp, "{}", text);
        dialogs->show_error("Export failed", text, [] {});
    };
    if (!is_valid(start) || !is_valid(end)) return fail("Export playlist: invalid start/end DateTime fields");
    auto key = [](const LocalDateTime& t) { return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second); };
    if (key(start) > key(end)) return fail("Export playlist: start is after end");
    FileDialogRequest request{"CSV Files", "csv", std::filesystem::path("/"), "tracklist.csv"};
    dialogs->save_file(request, [start, end, track_log, fail](std::optional<std::filesystem::path> chosen) {
        if (!chosen) return;
        const std::uint64_t from = local_datetime_to_millis(start);
        const std::uint64_t to = local_datetime_to_millis(end);
        auto records = track_log ? read_track_events(*track_log, from, to)
                                 : std::expected<std::vector<TrackEvent>, std::string>(
                                       std::unexpected(std::string("no config directory")));
        if (!records) return fail(fmt::format("Failed to read events for export: {}", esc(records.error())));
        const std::string csv = tracklist_csv(*records, to);
        if (auto written = write_unless_held(*chosen, csv); !written)
            return fail(fmt::format("Failed to write CSV to {}: {}", quoted_path(*chosen), esc(written.error())));
        log::info(kApp, "Exported tracklist to {}", quoted_path(*chosen));
    });
}

}  // namespace nv::project
