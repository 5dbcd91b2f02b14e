#pragma once
// What the ODS reader, writer and rewriter share inside the module: the namespaces, content.xml
// fed a piece at a time, and one sheet written as XML (with what a rewrite keeps of the old one).
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/ods.h"
#include "project/sheet_columns.h"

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

// The prefixes our sheets are written with: the document's own for the three namespaces where
// our sheets go, so that every ODF reader takes them (Gnumeric reads declarations on the root
// element only; a namespace the document does not bind there is declared on its root).
struct Prefixes {
    std::string office = "office", table = "table", text = "text";
};

// An attribute written as name="value", the value escaped.
void append_attribute(std::string& out, std::string_view name, std::string_view value);

// What a person had in a sheet we rewrite, kept with the row it belongs to: a row is matched by
// the text its key column shows (in order, for rows of one key), so a re-sorted list keeps each
// row's formatting, the cells of ours it did not change as they were written (notes, links,
// validations), and the person's own columns wherever the header puts them. Raw XML is the old content.xml's bytes.
struct KeptSheet {
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    struct Cell {
        std::uint64_t begin = 0, end = 0;  // its bytes in the old content.xml
        std::uint32_t column = 0, repeat = 1;
        std::uint32_t attributes = kNone;  // in `texts`: its style and validation
        std::uint32_t raw = kNone;         // in `raws`: a cell of more than a value
        bool content = false;
    };
    struct Raw {
        std::string xml, shown;
        std::uint64_t begin = 0, end = 0;
        std::uint32_t note_begin = 0, note_end = 0;  // its office:annotation, within xml
    };
    struct Row {
        std::string key;
        std::optional<double> value;  // a number in its key column: that cell's value
        std::uint64_t begin = 0, end = 0;
        std::uint32_t number = 0;  // its first row in the old sheet, from 1
        std::uint32_t repeat = 1;
        std::uint32_t taken = 0;           // copies of it new rows took
        std::uint32_t attributes = kNone;  // in `texts`
        std::uint32_t first_cell = 0, cells = 0;
        std::uint32_t content_from = kNone;  // first column with content
        bool ours_content = false;           // some of it in our columns
        std::uint32_t first_piece = 0, pieces = 0;  // in `pieces`: the cells between and beside ours
        std::uint32_t whole = kNone;                // in `raws`: a row without key, kept whole
    };
    // A run of a person's cells, in columns none of ours lies among, as written; and what reading
    // its cells took of the limits on what a rewrite keeps (a later write's, counting without reading).
    struct Piece {
        std::uint32_t column = 0, end_column = 0;
        std::string xml;
        std::uint32_t cells = 0;      // cells kept
        std::uint64_t cell_bytes = 0;  // their notes, raw parts and styles, as counted when read
    };

    // Where our columns are in the old sheet (by its header), and whether its first row was in a
    // table:table-header-rows (the rows LibreOffice repeats on each printed page).
    SheetColumns columns;
    bool header_rows = false;
    std::string table_attributes;       // the table's own, but its name
    std::string before_rows, after_rows;  // the table's other children, raw
    bool has_columns = false;
    // The header names each of our columns exactly, as the program writes it: a write keeps them
    // where they are, and a read of what it wrote finds the same columns.
    bool exact_header = false;
    std::vector<std::pair<std::string, std::string>> declarations;  // made inside the old table
    std::vector<Row> rows;
    std::vector<Cell> cells;
    std::vector<Raw> raws;
    std::deque<Piece> pieces;  // captures point into them: they never move
    std::vector<std::string> texts;

    // The kept row for the next new row showing `key`, each old row taken as often as it repeated.
    // A new row whose key is a number takes the old row of that value, whatever it shows: our 7
    // is a person's "7.00" when they gave the Id column a number format.
    const Row* take(std::string_view key);
    const Row* take(double value);
    // The kept row a new row came from: the row of that number when it still shows that key,
    // else the next of that key.
    const Row* take(const RowOrigin& origin);
    // Takes the `count` rows from `first` on, each once, when a new row of each one's key (its
    // number) would take it next; else takes none and returns false.
    bool take_run(std::uint32_t first, std::uint32_t count);
    // The kept cell of a row at a column, or nullptr.
    const Cell* cell_at(const Row& row, std::uint64_t column) const;
    std::string_view text(std::uint32_t index) const {
        return index < texts.size() ? std::string_view(texts[index]) : std::string_view();
    }
    // After the rows are read: the order keys are looked up in.
    void index();

private:
    struct Cursor {
        std::uint32_t at = 0;
    };
    // Rows with a key in the order they are looked up in (by key or value, then position), and a
    // cursor at the start of each key's run.
    struct Order {
        std::vector<std::uint32_t> rows;
        std::vector<Cursor> cursors;
    };
    template <typename Key, typename Less, typename Same>
    const Row* take_in(Order& order, const Key& key, Less less, Same same);
    Order by_key_, by_value_;
    bool values_apart_ = false;  // no two rows have one number in their key column
};

// The text a new cell shows: its paragraphs joined by LF.
std::string shown_text(const Cell& cell);
// The key a sheet without key column matches rows by: their position.
std::string position_key(std::uint64_t row);

// One table:table element written a part of its rows at a time, so a large sheet is never held
// whole, with the document's prefixes. Errors: a cell text over kMaxImportFieldBytes.
class SheetWriter {
public:
    SheetWriter(std::string& out, std::string_view name, KeptSheet* kept, const Prefixes& prefixes,
                std::optional<std::size_t> key_column = std::nullopt);
    // The next rows; the first part also sizes the table's columns, when the old table had none.
    std::expected<void, std::string> add(const Sheet& part);
    // Rows this writer wrote before, as it wrote them. Only where a row is written the same
    // wherever it goes: with no kept rows, and after open().
    void add_written(std::string_view xml, std::uint64_t rows);
    // Rows this writer's table wrote before, as it wrote them: the kept rows from `first` on that
    // the write recorded of them, which the new rows (the same) take again. False, with nothing
    // written, when the new rows would take other kept rows, or would move a person's formulas.
    bool add_recorded(std::string_view xml, std::uint32_t first, std::uint32_t count);
    // The table's start, sized by `first` when the old table had no columns.
    void open(const Sheet& first);
    bool opened() const { return opened_; }
    std::uint64_t rows() const { return row_; }
    void finish();
    // Kept rows written elsewhere than they were, or not written again.
    std::uint64_t moved_rows() const { return moved_rows_; }
    // Records into `next` (which holds the table's own parts) what a read of the rows this writer
    // writes would keep of them, as they are written: the next rewrite of the file needs no read.
    // Given before the first row.
    void record(KeptSheet* next) { next_ = next; }
    // Whether `next` holds what such a read would keep: false when a row is one the record cannot
    // tell without reading it (a row of a person's below ours, text a read would see otherwise).
    bool recorded() const { return next_ && recordable_; }

    struct Tags;

private:
    // XML kept from the old sheet, its rows `moved` from where they were.
    void append_kept(std::string_view xml, std::int64_t moved);
    std::string& out_;
    std::string name_;
    KeptSheet* kept_;
    const Prefixes& prefixes_;
    std::optional<std::size_t> key_column_;
    std::shared_ptr<const Tags> tags_;
    bool opened_ = false;
    std::uint64_t row_ = 0;
    std::uint64_t moved_rows_ = 0;
    KeptSheet* next_ = nullptr;
    bool recordable_ = true;
    std::map<std::string, std::uint32_t, std::less<>> next_texts_;
    // The cell of ours just written from `at` on, into the row recorded last.
    void record_cell(std::size_t at, std::uint64_t column, const CellRun& cell, const KeptSheet::Row* kept,
                     const KeptSheet::Raw* copied, std::string_view attributes, std::string_view note);
    std::uint32_t record_text(std::string_view text);
    // One row's cells in the file's order: a cell of ours or a run of a person's; reused row after row.
    struct Item {
        std::uint64_t column;
        const CellRun* ours;
        const KeptSheet::Piece* piece;
    };
    std::vector<Item> items_;
};

// A whole sheet through one SheetWriter, with our own prefixes.
std::expected<void, std::string> append_sheet(std::string& out, const Sheet& sheet);

}  // namespace nv::project::ods
