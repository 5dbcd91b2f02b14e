#include "project/sheet_limits.h"

#include <fmt/format.h>

#include "project/ods.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "project/xml_text.h"

namespace nv::project {
namespace {

// The writer's fixed parts, as it writes them: <table:table-row>...</table:table-row>, and a cell
// of each kind with its <text:p> around the shown text.
constexpr std::uint64_t kRow = 35;
constexpr std::uint64_t kTextCell = 81;
// A number cell carries its text twice (value and paragraph), at most 24 characters each
// ("-1.7976931348623157e+308"), so that a later change of time or beat never outgrows the count.
constexpr std::uint64_t kNumberCell = 96 + 2 * 24;
constexpr std::uint64_t kIdCell = 96 + 2 * 10;
constexpr std::uint64_t kBooleanCell = 116;
// "hh:mm:ss:ff" with four fields of up to ten digits.
constexpr std::uint64_t kTimecodeCell = kTextCell + 43;

// A character after which, or before which, a single space is written as it is.
bool plain_neighbour(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

// A budget as its text names it: the sheet's limit, or the room a workbook leaves.
std::string bytes_text(std::string_view list, std::uint64_t budget, std::uint64_t limit) {
    if (budget >= limit)
        return fmt::format("the {} would be written in more than {} MiB, the most a project can hold", list,
                           limit >> 20);
    return fmt::format(
        "the {} would be written in more than {:.1f} MiB, the most the rest of this workbook leaves room for", list,
        static_cast<double>(budget) / (1 << 20));
}

}  // namespace

std::uint64_t text_cell_bytes(std::string_view text) {
    std::uint64_t bytes = kTextCell;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            // One space between two other characters stays a space; any other becomes text:s:
            // "<text:s/>" alone, "<text:s text:c="n"/>" for a run, at most 10 bytes a space.
            const bool interior =
                i > 0 && plain_neighbour(text[i - 1]) && i + 1 < text.size() && plain_neighbour(text[i + 1]);
            bytes += interior ? 1 : 10;
        } else if (c == '\n') {
            bytes += 17;  // </text:p><text:p>
        } else if (c == '"') {
            bytes += 6;
        } else if (c == '&' || c == '\r') {
            bytes += 5;
        } else if (c == '<' || c == '>') {
            bytes += 4;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // Counted by code point below.
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            bytes += 3;  // no XML character: U+FFFD
        } else {
            bytes += 1;
        }
    }
    // Characters past ASCII keep their length; a byte that is no XML character becomes U+FFFD.
    for_each_code_point(text, [&](std::int32_t c) {
        if (c < 0x80 && c >= 0) return;
        bytes += c > 0 && xml::is_char(static_cast<char32_t>(c)) ? (c < 0x800 ? 2 : c < 0x10000 ? 3 : 4) : 3;
    });
    return bytes;
}

std::uint64_t cue_row_bytes(std::string_view title, std::string_view label) {
    return kRow + text_cell_bytes(title) + 2 * kNumberCell + text_cell_bytes(label) + kBooleanCell + kIdCell;
}

std::uint64_t setlist_row_bytes(std::string_view title) { return kRow + text_cell_bytes(title) + kTimecodeCell; }

std::string cue_list_full_text() {
    return fmt::format("the cue list holds {} cues, the most a project can hold", kMaxDataRows);
}

std::string cue_list_bytes_text(std::uint64_t budget) {
    return bytes_text("cue list", budget, ods::kMaxCuelistSheetBytes);
}

std::string setlist_full_text() {
    return fmt::format("the setlist holds {} tracks, the most a project can hold", kMaxDataRows);
}

std::string setlist_bytes_text(std::uint64_t budget) {
    return bytes_text("setlist", budget, ods::kMaxSetlistSheetBytes);
}

std::string field_too_long_text() {
    return fmt::format("a title or label is longer than {} bytes, the most a field can hold", kMaxImportFieldBytes);
}

std::optional<std::string> project_name_refusal(std::string_view name) {
    if (name.size() <= kMaxImportFieldBytes) return std::nullopt;
    return fmt::format("Name not changed: the project name is longer than {} bytes, the most a field can hold",
                       kMaxImportFieldBytes);
}

std::string cue_not_added_text(std::string_view refusal) { return fmt::format("Cue not added: {}", refusal); }

std::string track_not_added_text(std::string_view refusal) {
    return fmt::format("Track not added to the setlist: {}", refusal);
}

std::string label_not_changed_text(std::string_view refusal) { return fmt::format("Label not changed: {}", refusal); }

}  // namespace nv::project
