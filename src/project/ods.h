#pragma once
// In-memory OpenDocument spreadsheet: sheets of rows of cells, with the file's repeat counts
// kept as runs (a row or cell repeated a million times is held once). Reading and writing the
// container (ZIP) and content.xml live in ods.cpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nv::project::ods {

// Spreadsheet limits; repeat counts beyond them are cut, never expanded.
inline constexpr std::uint64_t kMaxRows = 1'048'576;
inline constexpr std::uint64_t kMaxColumns = 16'384;
// Largest content.xml we inflate (a project of 10,000 cues and 1,000 scripts needs a few MiB).
// It is read in one pass that keeps only the sheets, whose size in memory has a limit of its own.
inline constexpr std::uint64_t kMaxContentBytes = 64ull << 20;

enum class CellKind { Empty, Text, Number, Boolean, Other };

struct Cell {
    std::string value_type;  // office:value-type; empty for a cell without value
    // The other office:* value attributes as found (value, boolean-value, date-value, ...),
    // so cells of kinds this program does not use keep their values on a rewrite.
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> paragraphs;

    static Cell text(std::string_view text);
    static Cell number(double value);
    static Cell boolean(bool value);

    CellKind kind() const;
    // Paragraphs joined by LF (the office:string-value when the cell carries one).
    std::string text_value() const;
    double number_value() const;  // 0 when the value does not parse
    bool boolean_value() const;
    bool operator==(const Cell&) const = default;
};

struct CellRun {
    Cell cell;
    std::uint32_t repeat = 1;
};

struct Row {
    std::vector<CellRun> cells;
    // The cell at a zero-based column, or nullptr past the row's last cell.
    const Cell* cell_at(std::uint64_t column) const;
    bool has_content() const;
};

struct RowRun {
    Row row;
    std::uint32_t repeat = 1;
};

struct Sheet {
    std::string name;
    std::vector<RowRun> rows;
    void append_row(std::vector<Cell> cells);
};

struct Workbook {
    std::vector<Sheet> sheets;
    const Sheet* find(std::string_view name) const;  // first sheet of that name
    void remove(std::string_view name);              // first sheet of that name, if any
};

// Parse/serialise a whole .ods file held in memory. Errors are plain texts.
std::expected<Workbook, std::string> read_workbook(std::string_view file_bytes);
std::expected<std::string, std::string> write_workbook(const Workbook& workbook);

// The text of content.xml for a workbook, and the reverse (exposed for tests).
std::string content_xml(const Workbook& workbook);
std::expected<Workbook, std::string> parse_content_xml(std::string_view xml);

}  // namespace nv::project::ods
