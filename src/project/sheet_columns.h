#pragma once
// Our sheets are read by their header names: a person may reorder our columns or put columns of
// their own anywhere, and the header row says which column is which. The reader and the rewrite
// both find our columns here, so they always agree.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nv::project::ods {

// The columns of one of our sheets in the order the program writes them; empty for other sheets.
std::span<const std::string_view> our_columns(std::string_view sheet);

// What a row shows, cell by cell: a text's first column and the text.
using ShownCells = std::vector<std::pair<std::uint64_t, std::string>>;

struct SheetColumns {
    // Row 1 is a header: it names one of our columns.
    bool header = false;
    // The file's zero-based column of each of ours, in our order.
    std::vector<std::uint64_t> at;
    bool ours(std::uint64_t column) const;
    // Where our column `index` is in the file; a column past ours stays past them.
    std::uint64_t place(std::uint64_t index) const;
};

// The columns a sheet's first row gives. A sheet without header has ours where the program
// writes them; a header that lacks one of ours is refused, naming it.
std::expected<SheetColumns, std::string> find_columns(std::string_view sheet, const ShownCells& first_row);

// The columns of a sheet whose header lacks some of ours: those found where they are, the others
// after the header's last column (for a writer that must write the sheet all the same).
SheetColumns columns_or_appended(std::string_view sheet, const ShownCells& first_row);

}  // namespace nv::project::ods
