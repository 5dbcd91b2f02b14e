#include "project/setlist_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "project/cue_csv.h"
#include "project/nml.h"
#include "project/text_util.h"
#include "settings/timecode_text.h"

namespace nv::project {
namespace {

IoError other(std::string text) { return IoError{IoError::Kind::Other, std::move(text)}; }

// More titles than the project workbook can read back would be cut on the next start.
IoError too_many(std::uint64_t titles) {
    return other(fmt::format("the file holds {} titles; a setlist holds at most {}", titles, kMaxDataRows));
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path) {
    auto bytes = platform::read_file(path);
    if (!bytes)
        return std::unexpected(
            IoError{bytes.error().missing ? IoError::Kind::NotFound : IoError::Kind::Other, bytes.error().text});
    return std::move(*bytes);
}

std::expected<void, IoError> import_nml(SetlistManager& setlist, const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text && text.error().too_large)
        return std::unexpected(other(
            fmt::format("the file is larger than the {} MB an NML import reads", platform::kDefaultMaxRead >> 20)));
    if (!text || !is_valid_utf8(*text)) return std::unexpected(other(nml::message(nml::ParseFailed{})));
    auto titles = nml::nml_playlist_titles(*text);
    if (!titles) return std::unexpected(other(nml::message(titles.error())));
    if (titles->size() > kMaxDataRows) return std::unexpected(too_many(titles->size()));
    // Through add_track like the other imports: the workbook is read back that way, so a repeated
    // title is skipped now rather than lost at the next start.
    SetlistManager read;
    {
        DuplicateTitleNote note(read);
        for (auto& title : *titles) {
            if (auto over = read.add_refusal(title)) return std::unexpected(other(std::move(*over)));
            read.add_track(std::move(title), 0.0);
        }
    }
    setlist.titles = std::move(read.titles);
    setlist.times = std::move(read.times);
    setlist.cut_on_reading = false;
    return {};
}

std::optional<std::uint32_t> whole_number(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Hours, minutes, seconds and frames as the Set List shows them. At 29.97 those are drop-frame
// labels (what the export writes), so whole-number fields are read back as labels; any other
// fields, and other rates, add up as plain units.
double five_field_time(std::span<const std::string> f, double fps) {
    auto number = [&](std::size_t i) { return parse_decimal(f[i]).value_or(0.0); };
    if (settings::is_drop_frame_rate(fps)) {
        const auto h = whole_number(f[1]), m = whole_number(f[2]), s = whole_number(f[3]), fr = whole_number(f[4]);
        if (h && m && s && fr) return static_cast<double>(settings::fields_to_frames({*h, *m, *s, *fr}, fps)) / fps;
    }
    return 3600.0 * number(1) + 60.0 * number(2) + number(3) + number(4) / fps;
}

// Whether a CSV's first record is a header like the one the setlist export writes ("Track",
// "Hours", "Minutes", "Seconds", "Frames") or another program's: a caption in the title column, or
// words in every time column. A first record holding a time as a number, or a lone title, is a
// track: a file without a header keeps its first row.
bool looks_like_header(std::span<const std::string> fields) {
    if (fields.empty()) return false;
    std::string first = fields[0];
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    const bool caption = first == "track" || first == "title" || first == "name" || first == "track title";
    const auto times = fields.subspan(1);
    if (std::any_of(times.begin(), times.end(), [](const std::string& f) { return parse_decimal(f).has_value(); }))
        return false;
    if (caption) return true;
    return !times.empty() && std::none_of(times.begin(), times.end(), [](const std::string& f) { return f.empty(); });
}

std::expected<void, IoError> import_csv(SetlistManager& setlist, const std::filesystem::path& path, double fps) {
    auto text = read_file(path);
    if (!text) return std::unexpected(text.error());
    // Each limit is checked as the records come, so a hostile file is refused before it is held.
    SetlistManager read;
    std::size_t width = 0;
    std::uint64_t number = 0;
    std::optional<IoError> refused;
    DuplicateTitleNote note(read);  // repeated titles make one log line, however many rows repeat
    const auto records = read_csv_records(*text, 5, kMaxCsvFieldBytes, [&](const CsvRecord& r) {
        ++number;
        auto refuse = [&](std::string why) {
            refused = other(std::move(why));
            return false;
        };
        // Past the row limit the rest is only counted, for the refusal's text.
        if (number - 1 > kMaxDataRows) return true;
        if (r.field_too_long)
            return refuse(
                fmt::format("CSV error: record {}: a field holds more than {} bytes", number, kMaxCsvFieldBytes));
        if (number == 1) {
            width = r.width;
            if (width != 1 && width != 2 && width != 5)
                return refuse(
                    fmt::format("its rows have {} fields; a setlist CSV has 1 (title), 2 (title, "
                                "seconds) or 5 (title, hours, minutes, seconds, frames)",
                                width));
            if (looks_like_header(r.fields)) return true;
        }
        const auto& f = r.fields;
        if (r.width != width)
            return refuse(
                fmt::format("CSV error: record {}: found record with {} fields, but the "
                            "previous record has {} fields",
                            number, r.width, width));
        if (!std::all_of(f.begin(), f.end(), [](const std::string& s) { return is_valid_utf8(s); }))
            return refuse(fmt::format("CSV error: record {}: invalid UTF-8", number));
        auto seconds = [&](std::size_t i) { return parse_decimal(f[i]).value_or(0.0); };
        // The setlist export guards titles that start like a formula; that mark is not the title's.
        std::string title(csv_unguarded_field(f[0]));
        if (auto over = read.add_refusal(title)) return refuse(std::move(*over));
        if (f.size() == 1)
            read.add_track(std::move(title), 0.0);
        else if (f.size() == 2)
            read.add_track(std::move(title), seconds(1));
        else
            read.add_track(std::move(title), five_field_time(f, fps));
        return true;
    });
    if (refused) return std::unexpected(std::move(*refused));
    if (!records) return std::unexpected(other(records.error()));
    // A file that holds no setlist would otherwise empty the one the person has.
    if (number == 0) return std::unexpected(other("the file holds no rows"));
    if (number - 1 > kMaxDataRows) return std::unexpected(too_many(number - 1));
    setlist.titles = std::move(read.titles);
    setlist.times = std::move(read.times);
    setlist.cut_on_reading = false;
    return {};
}

}  // namespace

std::expected<void, IoError> import_setlist(SetlistManager& setlist, const std::filesystem::path& path, double fps) {
    std::string ext = file_extension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    if (ext == "nml") return import_nml(setlist, path);
    if (ext == "csv") return import_csv(setlist, path, fps);
    if (ext == "ods") {
        // A file that is no workbook is an error; a workbook without a "setlist" sheet empties it.
        static constexpr std::string_view kOnly[] = {"setlist"};
        const auto workbook = load_ods_workbook(path, kOnly);
        if (!workbook) return std::unexpected(workbook.error());
        auto read = setlist_from_workbook(*workbook, fps);
        if (read.cut_on_reading)
            return std::unexpected(
                other(fmt::format("the \"setlist\" sheet holds more than the {} rows a setlist holds", kMaxDataRows)));
        setlist.cut_on_reading = false;
        setlist.titles = std::move(read.titles);
        setlist.times = std::move(read.times);
        return {};
    }
    return {};
}

}  // namespace nv::project
