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

// A byte of the file for an error text: itself when printable ASCII, else its value.
std::string shown_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f ? fmt::format("\"{}\"", c) : fmt::format("the byte 0x{:02X}", u);
}

bool parse_flag(std::string_view text) { return text == "true" || text == "True" || text == "1"; }

}  // namespace

std::expected<void, std::string> read_csv_records(std::string_view text, std::size_t max_fields,
                                                  std::size_t max_field_bytes,
                                                  const std::function<bool(const CsvRecord&)>& record) {
    std::vector<std::string> kept;  // reused from record to record
    std::size_t width = 0;          // fields begun in this record
    std::size_t field_bytes = 0;    // bytes of the current field, kept or not
    std::string* field = nullptr;   // the current field when it is kept
    bool too_long = false;
    bool quoted = false;
    bool after_quote = false;  // a quoted field has closed; only a separator or a record end may follow
    bool line_has_content = false;
    std::size_t line = 1;         // of the text, counting line ends inside quoted fields too
    std::size_t number = 0;       // records begun, blank lines not counted
    std::size_t record_line = 0;  // where the current record began
    auto malformed = [&](std::string_view why) {
        return std::unexpected(fmt::format("CSV error: record {} (line {}): {}", number, record_line, why));
    };
    auto begin_field = [&] {
        field = nullptr;
        if (width < max_fields) {
            if (kept.size() <= width) kept.emplace_back();
            field = &kept[width];
            field->clear();
        }
        ++width;
        field_bytes = 0;
        after_quote = false;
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
        const bool line_end = c == '\n' || c == '\r';
        if (line_end && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            if (quoted) append(c);
            ++i;  // CR LF is one line end
        }
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    append('"');
                    ++i;
                } else {
                    quoted = false;
                    after_quote = true;
                }
            } else {
                append(text[i]);
            }
            if (line_end) ++line;
            continue;
        }
        if (line_end) {
            ++line;
            if (!end_record()) return {};
            continue;
        }
        if (!line_has_content) {
            line_has_content = true;
            ++number;
            record_line = line;
        }
        if (c == ',')
            begin_field();
        else if (after_quote)
            // Taking the rest as part of the field would guess at what the writer meant.
            return malformed(fmt::format("{} follows a closing quote; a quote inside a quoted field is written twice",
                                         shown_byte(c)));
        else if (c == '"' && field_bytes == 0)
            quoted = true;
        else
            append(c);
    }
    // Everything after an unclosed quote would be one field: the rows the person sees in the file
    // would be lost without a word.
    if (quoted) return malformed("a quoted field is not closed before the end of the file");
    end_record();
    return {};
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
    const auto read = read_csv_records(*bytes, kReadFields, kMaxCsvFieldBytes, [&](const CsvRecord& r) {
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
    if (!read) return std::unexpected(read.error());
    // More cues than the project workbook can read back would be cut on the next start.
    if (count > kMaxDataRows)
        return std::unexpected(fmt::format("the file holds {} cues; a project holds at most {}", count, kMaxDataRows));
    return cues;
}

}  // namespace nv::project
