#pragma once
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nv::project {

// Longest field any import keeps (a title, label or cell text of a CSV, NML or ODS file); a longer
// one refuses the file, so one odd file cannot take hundreds of megabytes.
inline constexpr std::size_t kMaxImportFieldBytes = 64 << 10;

// Text after the last "." of the file name, exactly as written; empty for a name without a dot,
// a name whose only dot leads it, "..", or an extension that is not valid UTF-8.
std::string file_extension(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view text);

// Calls fn with each code point of the text in order; a byte that is not UTF-8 comes as -1.
// Reads at most the first INT32_MAX bytes (U8_NEXT works on int32 offsets).
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < len;) {
        UChar32 c;
        U8_NEXT(s, i, len, c);
        fn(c);
    }
}

// Strict decimal number (sign, digits, fraction, exponent) filling the whole text; never
// "inf", "nan", hex or surrounding spaces. Independent of the process locale.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace nv::project

namespace nv::project {

// A path for a log line: between double quotes, with backslashes, quotes and control characters
// escaped by a backslash (bytes that are not UTF-8 as \xNN).
std::string quoted_path(const std::filesystem::path& path);

// One field of a CSV that other programs read (played tracks, chat). A text that starts like a
// spreadsheet formula ("=", "+", "-", "@", tab or CR) gets a leading apostrophe, since titles and
// chat come from the network; a text with a comma, quotation mark, LF or CR is then put in
// quotation marks with inner ones doubled.
std::string csv_quote_field(std::string_view text);

// One field of a CSV the program reads back itself (the setlist export): guarded like
// csv_quote_field, and a text that already starts with an apostrophe gets one more, so the guard
// is never ambiguous and csv_unguarded_field takes off exactly what was added.
std::string csv_round_trip_field(std::string_view text);
// A field as csv_round_trip_field wrote it, after CSV unquoting: one leading apostrophe off when
// a guarded character or a second apostrophe follows it; any other text as it stands.
std::string_view csv_unguarded_field(std::string_view field);

// Local time as %Y%m%d_%H%M%S, the stamp in backup file names.
std::string local_file_stamp(std::time_t when);

}  // namespace nv::project
