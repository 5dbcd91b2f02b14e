#pragma once
// What the ODS reader, writer and rewriter share inside the module: the namespaces, content.xml
// fed a piece at a time, and one sheet written as XML (with the formatting a rewrite keeps).
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/ods.h"

namespace nv::project::ods {

inline constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// A number-rows-repeated or number-columns-repeated value: 1 when it is no positive number,
// at most UINT32_MAX.
std::uint32_t repeat_count(std::string_view text);

// Gets each piece of content.xml in order; returns false to stop.
using ContentSink = std::function<bool(std::string_view)>;
// Feeds the whole of content.xml to a sink; an error when it could not be read.
using ContentSource = std::function<std::expected<void, std::string>(const ContentSink&)>;

// The sheets of content.xml; with `only`, just those of these names (two of one name are refused).
std::expected<Workbook, std::string> read_content(const ContentSource& source,
                                                  std::span<const std::string_view> only = {});

// What another program formatted in a sheet we rewrite, kept where the new sheet has a cell:
// the table's style, its columns (widths) and the styles of rows and cells by position.
struct SheetFormat {
    std::string table_style;
    // Each table:table-column element's table attributes (local name, value).
    std::vector<std::vector<std::pair<std::string, std::string>>> columns;
    struct Run {
        std::uint64_t row = 0, column = 0, count = 1;
        std::string style;
    };
    std::vector<Run> rows;   // every row run, in order, its style possibly empty (column unused)
    std::vector<Run> cells;  // by the first row of their row's run, then column, in order
    const std::string* row_style(std::uint64_t row) const;
    const std::string* cell_style(std::uint64_t row, std::uint64_t column) const;
};

// One table:table element written a part of its rows at a time, so a large sheet is never held
// whole. `declare` puts the namespace declarations on it, for a table written into a file whose
// own prefixes are not ours. Errors: a cell text over kMaxImportFieldBytes.
class SheetWriter {
public:
    SheetWriter(std::string& out, std::string_view name, const SheetFormat* format, bool declare);
    // The next rows; the first part also sizes the table's columns, when no format gives them.
    std::expected<void, std::string> add(const Sheet& part);
    void finish();

private:
    void open(const Sheet& first);
    std::string& out_;
    std::string name_;
    const SheetFormat* format_;
    bool declare_;
    bool opened_ = false;
    std::uint64_t row_ = 0;
};

// A whole sheet through one SheetWriter.
std::expected<void, std::string> append_sheet(std::string& out, const Sheet& sheet, const SheetFormat* format,
                                              bool declare);

}  // namespace nv::project::ods
