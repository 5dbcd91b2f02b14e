#include "project/sheet_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "project/ods.h"

namespace nv::project::ods {
namespace {

constexpr std::array<std::string_view, 6> kCuelist = {"Track", "Time", "Beatgrid", "Label", "Beat", "Id"};
constexpr std::array<std::string_view, 2> kSetlist = {"Track", "Timecode"};
constexpr std::array<std::string_view, 2> kMeta = {"Key", "Value"};
constexpr std::array<std::string_view, 2> kScripts = {"CueId", "Script"};

struct Found {
    SheetColumns columns;
    std::vector<std::string_view> missing;
};

Found scan(std::string_view sheet, const ShownCells& first_row) {
    Found found;
    const auto ours = our_columns(sheet);
    auto& columns = found.columns;
    for (const auto& name : ours)
        if (std::any_of(first_row.begin(), first_row.end(), [&](const auto& cell) { return cell.second == name; }))
            columns.header = true;
    if (!columns.header) {
        for (std::uint64_t i = 0; i < ours.size(); ++i) columns.at.push_back(i);
        return found;
    }
    std::uint64_t past = 0;
    for (const auto& cell : first_row) past = std::max(past, cell.first + 1);
    for (const auto& name : ours) {
        // A name given twice: the first column of it is ours, as a person reading it left to right takes it.
        const auto it =
            std::find_if(first_row.begin(), first_row.end(), [&](const auto& cell) { return cell.second == name; });
        if (it != first_row.end()) {
            columns.at.push_back(it->first);
        } else {
            found.missing.push_back(name);
            columns.at.push_back(past++);
        }
    }
    return found;
}

}  // namespace

std::span<const std::string_view> our_columns(std::string_view sheet) {
    if (same_sheet_name(sheet, "cuelist")) return kCuelist;
    if (same_sheet_name(sheet, "setlist")) return kSetlist;
    if (same_sheet_name(sheet, "meta")) return kMeta;
    if (same_sheet_name(sheet, "scripts")) return kScripts;
    return {};
}

bool SheetColumns::ours(std::uint64_t column) const { return std::find(at.begin(), at.end(), column) != at.end(); }

std::uint64_t SheetColumns::place(std::uint64_t index) const {
    if (index < at.size()) return at[index];
    std::uint64_t past = 0;
    for (auto column : at) past = std::max(past, column + 1);
    return past + (index - at.size());
}

std::expected<SheetColumns, std::string> find_columns(std::string_view sheet, const ShownCells& first_row) {
    auto found = scan(sheet, first_row);
    if (found.missing.empty()) return std::move(found.columns);
    std::string names;
    for (const auto& name : found.missing) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", name);
    return std::unexpected(
        fmt::format("the header of the \"{}\" sheet has no {} column{}: the program reads its "
                    "columns by their header names",
                    sheet, names, found.missing.size() > 1 ? "s" : ""));
}

SheetColumns columns_or_appended(std::string_view sheet, const ShownCells& first_row) {
    return std::move(scan(sheet, first_row).columns);
}

}  // namespace nv::project::ods
