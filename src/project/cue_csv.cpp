#include "project/cue_csv.h"

#include <algorithm>
#include <charconv>

#include "platform/files.h"
#include "project/text_util.h"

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

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    bool line_has_content = false;
    auto end_record = [&] {
        if (line_has_content) {
            record.push_back(std::move(field));
            records.push_back(std::move(record));
        }
        record.clear();
        field.clear();
        line_has_content = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.push_back(c);
            }
            continue;
        }
        if (c == '\n' || c == '\r') {
            end_record();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        line_has_content = true;
        if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else {
            field.push_back(c);
        }
    }
    end_record();
    return records;
}

std::expected<std::vector<LoadedCue>, std::string> read_cue_csv(const std::filesystem::path& path) {
    // The shared reader: close-on-exec, size-capped, and a FIFO or folder is refused without waiting.
    const auto bytes = platform::read_file(path);
    if (!bytes) return std::unexpected(std::string("Failed to open file"));
    const auto records = parse_csv(*bytes);

    std::vector<LoadedCue> cues;
    if (records.empty()) return cues;
    const std::size_t width = records.front().size();
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        if (f.size() != width || f.size() < 5) continue;
        if (!std::all_of(f.begin(), f.end(), [](const std::string& s) { return is_valid_utf8(s); })) continue;
        LoadedCue row;
        row.title = f[0];
        row.cue.time = parse_decimal(f[1]).value_or(0.0);
        row.cue.beatgrid = parse_decimal(f[2]).value_or(0.0);
        row.cue.label = f[3];
        row.cue.beat_sync = parse_flag(f[4]);
        if (f.size() >= 6) row.id = parse_id(f[5]);
        cues.push_back(std::move(row));
    }
    return cues;
}

}  // namespace nv::project
