#pragma once
// In-memory OpenDocument spreadsheet: sheets of rows of cells, with the file's repeat counts
// kept as runs (a row or cell repeated a million times is held once). The model and its writer
// live in ods.cpp, the reader of content.xml in ods_read.cpp, the rewrite of an existing file in
// ods_rewrite.cpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/text_util.h"

namespace nv::project::ods {

// Spreadsheet limits; repeat counts beyond them are cut, never expanded.
inline constexpr std::uint64_t kMaxRows = 1'048'576;
inline constexpr std::uint64_t kMaxColumns = 16'384;
// One limit for content.xml, read and written alike: a workbook whose content.xml is larger is
// held as unreadable, never opened, so nothing is read that could not be written back. What our
// sheets write is bounded where the edit is made instead of at the save: at most kMaxDataRows rows
// a list sheet, no field longer than kMaxImportFieldBytes, and each list sheet within its budget
// below, counted row by row from an upper bound of what the writer makes of the row. The largest
// project (100,000 cues with 26-character titles and 42-character labels) counts about 75 MiB of
// its 80 and the largest setlist about 25 MiB of its 32; the 16 MiB left are for the meta and
// scripts sheets and what a person keeps beside ours. A workbook that holds more beside them leaves
// the lists less: at start their budgets are cut to the room its content.xml leaves under this
// limit. LibreOffice's re-save of the largest project is 88 MiB (its cells carry more attributes),
// within the limit. The reading is streamed and keeps only the sheets, whose memory has a bound of
// its own; this limit bounds the time a read takes.
inline constexpr std::uint64_t kMaxContentBytes = 128ull << 20;
inline constexpr std::uint64_t kMaxWrittenContentBytes = kMaxContentBytes;
// The deflate level of content.xml. The save thread writes it every few seconds: at 100,000
// cues level 6 takes 2.7 times as long as level 1, for a file a fifth smaller.
inline constexpr std::uint32_t kContentDeflateLevel = 1;
inline constexpr std::uint64_t kMaxCuelistSheetBytes = 80ull << 20;
inline constexpr std::uint64_t kMaxSetlistSheetBytes = 32ull << 20;
// Rows with content a sheet keeps (a header row and 100,000 data rows); rows with content past
// them are not kept, and the sheet says so.
inline constexpr std::uint64_t kMaxKeptRows = 100'001;
// Longest text of one cell. A title, label or name is a field of an import, with the one import
// limit; a cell of the "scripts" sheet holds a person's whole cue script, which may be longer, and
// refusing it would leave their project unreadable.
inline constexpr std::uint64_t kMaxScriptCellBytes = 4ull << 20;
inline std::uint64_t max_cell_text_bytes(std::string_view sheet_name) {
    return sheet_name == "scripts" ? kMaxScriptCellBytes : kMaxImportFieldBytes;
}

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

// Where a row the program writes came from in the file it replaces, when its key changed since
// (a cue given a new Id, a title renamed): the old key, and the row (from 1) when it is known;
// for a row renamed more than once, the keys before, latest first (the file holds one of them).
struct RowOrigin {
    std::string key;
    std::uint32_t row = 0;
    std::vector<std::string> earlier = {};
};

struct RowRun {
    Row row;
    std::uint32_t repeat = 1;
    // Set on a row the program writes whose key is not the one its row has in the file: what a
    // person added to that row follows it.
    std::optional<RowOrigin> origin = {};
};

struct Sheet {
    std::string name;
    std::vector<RowRun> rows;
    bool rows_cut = false;  // rows with content past kMaxKeptRows of them were not kept
    void append_row(std::vector<Cell> cells);
};

// Sheet names compared as LibreOffice compares them, without regard to case: "Setlist" is the
// "setlist" sheet, and LibreOffice renames a sheet whose name matches another's this way. Letters
// are folded as ASCII: our names are ASCII, so no other letter can make one of them.
bool same_sheet_name(std::string_view a, std::string_view b);
// The name as same_sheet_name compares it: names that match have one key.
std::string sheet_name_key(std::string_view name);
// Why a workbook with two sheets of one name is refused: which of them is ours cannot be told,
// and LibreOffice would rename one.
std::string two_sheets_text(std::string_view name);

struct Workbook {
    std::vector<Sheet> sheets;
    const Sheet* find(std::string_view name) const;  // the sheet of that name, by same_sheet_name
    void remove(std::string_view name);              // first sheet of that name, if any
};

// Parse/serialise a whole .ods file held in memory. Errors are plain texts. With `only`, just
// the sheets of those names are read. Two sheets of one name (of those asked for, or of any when
// all are read) are refused with two_sheets_text.
std::expected<Workbook, std::string> read_workbook(std::string_view file_bytes,
                                                   std::span<const std::string_view> only = {});
std::expected<std::string, std::string> write_workbook(const Workbook& workbook);

// The text of content.xml for a workbook, and the reverse (exposed for tests).
std::string content_xml(const Workbook& workbook);
std::expected<Workbook, std::string> parse_content_xml(std::string_view xml);

}  // namespace nv::project::ods
