#include "project/cue_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/files.h"
#include "project/text_util.h"
#include "project/workbook.h"

namespace nv::project {
namespace {

std::optional<std::uint32_t> parse_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool parse_flag(std::string_view text) { return text == "true" || text == "True" || text == "1"; }

}  // namespace

void read_csv_records(std::string_view text, std::size_t max_fields, std::size_t max_field_bytes,
                      const std::function<bool(const CsvRecord&)>& record) {
    std::vector<std::string> kept;  // reused from record to record
    std::size_t width = 0;          // fields begun in this record
    std::size_t field_bytes = 0;    // bytes of the current field, kept or not
    std::string* field = nullptr;   // the current field when it is kept
    bool too_long = false;
    bool quoted = false;
    bool line_has_content = false;
    auto begin_field = [&] {
        field = nullptr;
        if (width < max_fields) {
            if (kept.size() <= width) kept.emplace_back();
            field = &kept[width];
            field->clear();
        }
        ++width;
        field_bytes = 0;
    };
    auto append = [&](char c) {
        ++field_bytes;
        if (!field) return;
        if (field->size() < max_field_bytes)
            field->push_back(c);
        else
            too_long = true;
    };
    // False when `record` asked to stop.
    auto end_record = [&] {
        bool go_on = true;
        if (line_has_content)
            go_on = record(CsvRecord{std::span<const std::string>(kept.data(), std::min(width, max_fields)), width,
                                     too_long});
        width = 0;
        too_long = false;
        line_has_content = false;
        begin_field();
        return go_on;
    };
    begin_field();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    append('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                append(c);
            }
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (!end_record()) return;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        line_has_content = true;
        if (c == ',')
            begin_field();
        else if (c == '"' && field_bytes == 0)
            quoted = true;
        else
            append(c);
    }
    end_record();
}

std::expected<std::vector<LoadedCue>, std::string> read_cue_csv(const std::filesystem::path& path) {
    // The shared reader: close-on-exec, size-capped, and a FIFO or folder is refused without waiting.
    const auto bytes = platform::read_file(path);
    if (!bytes) return std::unexpected(std::string("Failed to open file"));

    // Six fields are read; a wider header only sets the width every row must have.
    constexpr std::size_t kReadFields = 6;
    std::vector<LoadedCue> cues;
    std::size_t width = 0;
    std::size_t number = 0;
    std::uint64_t count = 0;  // usable rows, kept or (past the limit) only counted
    std::optional<std::string> refused;
    read_csv_records(*bytes, kReadFields, kMaxCsvFieldBytes, [&](const CsvRecord& r) {
        ++number;
        if (r.field_too_long) {
            refused = fmt::format("CSV error: record {}: a field holds more than {} bytes", number, kMaxCsvFieldBytes);
            return false;
        }
        if (number == 1) {
            width = r.width;
            return true;
        }
        const auto& f = r.fields;
        if (r.width != width || r.width < 5) return true;
        if (!std::all_of(f.begin(), f.end(), [](const std::string& s) { return is_valid_utf8(s); })) return true;
        // Past the limit the rest is only counted, for the refusal's text.
        if (++count > kMaxDataRows) return true;
        LoadedCue row;
        row.title = f[0];
        row.cue.time = parse_decimal(f[1]).value_or(0.0);
        row.cue.beatgrid = parse_decimal(f[2]).value_or(0.0);
        row.cue.label = f[3];
        row.cue.beat_sync = parse_flag(f[4]);
        if (f.size() >= 6) row.id = parse_id(f[5]);
        cues.push_back(std::move(row));
        return true;
    });
    if (refused) return std::unexpected(std::move(*refused));
    // More cues than the project workbook can read back would be cut on the next start.
    if (count > kMaxDataRows)
        return std::unexpected(fmt::format("the file holds {} cues; a project holds at most {}", count, kMaxDataRows));
    return cues;
}

}  // namespace nv::project
