// References in OpenFormula as ODF stores them in table:formula: "[.B2]", "[.$B$2]",
// "[$cuelist.B2:.C3]", "['my sheet'.B2]", rows alone "[.2:.5]"; string literals ("&quot;..." in
// the attribute) are passed over.
#include "project/formula_rows.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <vector>

#include "project/ods.h"

namespace nv::project::ods {
namespace {

constexpr std::string_view kQuote = "&quot;";

// One end of a reference: [$]sheet. [$]column [$]row, the parts as written.
struct End {
    std::string_view sheet;  // with its '.'; empty when none
    std::string_view column;
    bool row_absolute = false;
    std::optional<std::uint64_t> row;
};

std::optional<End> parse_end(std::string_view text) {
    End end;
    // The sheet part runs to the last '.' outside quotes.
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'')
            quoted = !quoted;
        else if (text[i] == '.' && !quoted)
            dot = i;
    }
    std::string_view cell = text;
    if (dot != std::string_view::npos) {
        end.sheet = text.substr(0, dot + 1);
        cell = text.substr(dot + 1);
    }
    std::size_t i = 0;
    const std::size_t column_start = i;
    if (i < cell.size() && cell[i] == '$' && i + 1 < cell.size() &&
        std::isalpha(static_cast<unsigned char>(cell[i + 1])))
        ++i;
    while (i < cell.size() && std::isalpha(static_cast<unsigned char>(cell[i]))) ++i;
    end.column = cell.substr(column_start, i - column_start);
    if (i < cell.size() && cell[i] == '$') {
        end.row_absolute = true;
        ++i;
    }
    if (i < cell.size()) {
        std::uint64_t row = 0;
        for (; i < cell.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(cell[i])) || row > kMaxRows) return std::nullopt;
            row = row * 10 + static_cast<std::uint64_t>(cell[i] - '0');
        }
        end.row = row;
    }
    if (end.column.empty() && !end.row) return std::nullopt;
    return end;
}

// The sheet a reference's sheet part names ("$'a b'." -> "a b"); empty for "." or none.
std::string sheet_of(std::string_view part) {
    if (part.ends_with('.')) part.remove_suffix(1);
    if (part.starts_with('$')) part.remove_prefix(1);
    if (part.size() >= 2 && part.front() == '\'' && part.back() == '\'') {
        std::string name;
        for (std::size_t i = 1; i + 1 < part.size(); ++i) {
            name += part[i];
            if (part[i] == '\'' && part[i + 1] == '\'') ++i;
        }
        return name;
    }
    return std::string(part);
}

// One bracketed reference moved, or nullopt when it is to another sheet or not one we read.
std::optional<std::string> move_reference(std::string_view inside, std::int64_t rows, std::string_view sheet) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == '\'')
            quoted = !quoted;
        else if (inside[i] == ':' && !quoted) {
            parts.push_back(inside.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(inside.substr(start));
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto end = parse_end(parts[i]);
        if (!end) return std::nullopt;
        // A sheet part of the first end names the sheet; a later one may only repeat it.
        const std::string named = sheet_of(end->sheet);
        if (!named.empty() && !same_sheet_name(named, sheet)) return std::nullopt;
        if (i == 0 && end->sheet.empty()) return std::nullopt;  // not a cell reference of ODF's form
        if (i) out += ':';
        out += end->sheet;
        out += end->column;
        if (!end->row) continue;
        if (end->row_absolute) {
            out += fmt::format("${}", *end->row);
            continue;
        }
        const std::int64_t moved = static_cast<std::int64_t>(*end->row) + rows;
        if (moved < 1 || static_cast<std::uint64_t>(moved) > kMaxRows) return std::string("#REF!");
        out += fmt::format("{}", moved);
    }
    return "[" + out + "]";
}

std::string move_in_formula(std::string_view formula, std::int64_t rows, std::string_view sheet) {
    std::string out;
    out.reserve(formula.size() + 8);
    bool in_string = false;
    for (std::size_t i = 0; i < formula.size();) {
        if (formula.substr(i).starts_with(kQuote)) {
            in_string = !in_string;
            out += kQuote;
            i += kQuote.size();
            continue;
        }
        if (!in_string && formula[i] == '[') {
            const auto close = formula.find(']', i);
            if (close == std::string_view::npos) {
                out += formula.substr(i);
                break;
            }
            const auto inside = formula.substr(i + 1, close - i - 1);
            if (const auto moved = move_reference(inside, rows, sheet))
                out += *moved;
            else
                out += formula.substr(i, close - i + 1);
            i = close + 1;
            continue;
        }
        out += formula[i++];
    }
    return out;
}

}  // namespace

bool has_formula(std::string_view xml) { return xml.find(":formula=\"") != std::string_view::npos; }

std::string move_formula_rows(std::string_view xml, std::int64_t rows, std::string_view sheet) {
    constexpr std::string_view kAttr = ":formula=\"";
    std::string out;
    out.reserve(xml.size() + 16);
    std::size_t at = 0;
    while (true) {
        const auto found = xml.find(kAttr, at);
        if (found == std::string_view::npos) break;
        const auto value = found + kAttr.size();
        const auto close = xml.find('"', value);
        if (close == std::string_view::npos) break;
        out += xml.substr(at, value - at);
        out += move_in_formula(xml.substr(value, close - value), rows, sheet);
        at = close;
    }
    out += xml.substr(at);
    return out;
}

}  // namespace nv::project::ods
