#include "project/ods.h"

#include <fmt/format.h>
#include <unicode/utf8.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "project/formula_rows.h"
#include "project/ods_archive.h"
#include "project/ods_content.h"
#include "project/text_util.h"
#include "project/xml_text.h"

namespace nv::project::ods {
namespace {

// ---------- writing content.xml ----------

// Escapes XML specials; characters XML 1.0 cannot carry and invalid UTF-8 become U+FFFD so the
// file stays readable by every consumer. In attributes, TAB/LF/CR are written as references.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < len;) {
        const uint8_t b = s[i];
        if (b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"') {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, len, c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (c < 0 || !xml::is_char(static_cast<char32_t>(c))) c = 0xFFFD;
                xml::append_utf8(out, static_cast<char32_t>(c));
        }
    }
}

bool is_space_like(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

// Our elements' and attributes' names with the document's prefixes.
struct SheetWriter::Tags {
    explicit Tags(const Prefixes& p)
        : table_open("<" + p.table + ":table"),
          table_close("</" + p.table + ":table>"),
          name(p.table + ":name"),
          style(p.table + ":style-name"),
          column("<" + p.table + ":table-column"),
          columns_repeated(" " + p.table + ":number-columns-repeated=\""),
          rows_repeated(" " + p.table + ":number-rows-repeated=\""),
          row_open("<" + p.table + ":table-row"),
          row_close("</" + p.table + ":table-row>"),
          header_rows_open("<" + p.table + ":table-header-rows>"),
          header_rows_close("</" + p.table + ":table-header-rows>"),
          cell_open("<" + p.table + ":table-cell"),
          cell_close("</" + p.table + ":table-cell>"),
          value_type(" " + p.office + ":value-type=\""),
          office_attr(" " + p.office + ":"),
          p_empty("<" + p.text + ":p/>"),
          p_open("<" + p.text + ":p>"),
          p_close("</" + p.text + ":p>"),
          space("<" + p.text + ":s/>"),
          spaces("<" + p.text + ":s " + p.text + ":c=\"") {}
    std::string table_open, table_close, name, style, column, columns_repeated, rows_repeated, row_open, row_close,
        header_rows_open, header_rows_close, cell_open, cell_close, value_type, office_attr, p_empty, p_open, p_close,
        space, spaces;
};

namespace {

using Tags = SheetWriter::Tags;

// One paragraph: a single space between two other characters is written as is, every other
// space run as text:s. Tabs are written as characters: LibreOffice drops text:tab elements in
// cells of several paragraphs but keeps tab characters.
void append_paragraph(std::string& out, std::string_view text, const Tags& tags) {
    if (text.empty()) {
        out += tags.p_empty;
        return;
    }
    out += tags.p_open;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        append_escaped(out, text.substr(start, i - start), false);
        if (i >= text.size()) break;
        const std::size_t first = i;
        std::size_t run = 0;
        while (i < text.size() && text[i] == ' ') ++i, ++run;
        const bool interior =
            run == 1 && first > 0 && !is_space_like(text[first - 1]) && i < text.size() && !is_space_like(text[i]);
        if (interior)
            out.push_back(' ');
        else if (run == 1)
            out += tags.space;
        else
            out += fmt::format("{}{}\"/>", tags.spaces, run);
    }
    out += tags.p_close;
}

// The bytes of a cell's text as the reader counts them: paragraphs and the LFs between them.
std::uint64_t text_bytes(const Cell& cell) {
    std::uint64_t bytes = cell.paragraphs.empty() ? 0 : cell.paragraphs.size() - 1;
    for (const auto& p : cell.paragraphs) bytes += p.size();
    for (const auto& [name, value] : cell.values) bytes = std::max<std::uint64_t>(bytes, value.size());
    return bytes;
}

// A cell written anew; `attributes` and `children` are what it keeps of the old cell (its style
// and validation, its note).
void append_cell(std::string& out, const CellRun& run, const Tags& tags, std::string_view attributes,
                 std::string_view children) {
    out += tags.cell_open;
    if (run.repeat > 1) out += fmt::format("{}{}\"", tags.columns_repeated, run.repeat);
    out += attributes;
    const Cell& cell = run.cell;
    if (!cell.value_type.empty()) {
        out += tags.value_type;
        append_escaped(out, cell.value_type, true);
        out += '"';
    }
    for (const auto& [name, value] : cell.values) {
        out += tags.office_attr;
        out += name;
        out += "=\"";
        append_escaped(out, value, true);
        out += '"';
    }
    if (cell.paragraphs.empty() && children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    out += children;
    for (const auto& p : cell.paragraphs) append_paragraph(out, p, tags);
    out += tags.cell_close;
}

std::string number_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    return fmt::format("{}", v);
}

bool valid_attr_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

// ---------- Cell, Row, Sheet, Workbook ----------

Cell Cell::text(std::string_view text) {
    Cell cell;
    cell.value_type = "string";
    std::size_t start = 0;
    while (true) {
        const auto lf = text.find('\n', start);
        cell.paragraphs.emplace_back(
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return cell;
}

Cell Cell::number(double value) {
    Cell cell;
    cell.value_type = "float";
    cell.values.emplace_back("value", number_text(value));
    cell.paragraphs.push_back(number_text(value));
    return cell;
}

Cell Cell::boolean(bool value) {
    Cell cell;
    cell.value_type = "boolean";
    cell.values.emplace_back("boolean-value", value ? "true" : "false");
    cell.paragraphs.emplace_back(value ? "TRUE" : "FALSE");
    return cell;
}

CellKind Cell::kind() const {
    if (value_type == "string") return CellKind::Text;
    if (value_type == "float" || value_type == "percentage" || value_type == "currency") return CellKind::Number;
    if (value_type == "boolean") return CellKind::Boolean;
    if (value_type.empty() && paragraphs.empty() && values.empty()) return CellKind::Empty;
    return CellKind::Other;
}

std::string Cell::text_value() const {
    for (const auto& [name, value] : values)
        if (name == "string-value") return value;
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) out.push_back('\n');
        out += paragraphs[i];
    }
    return out;
}

double Cell::number_value() const {
    for (const auto& [name, value] : values) {
        if (name != "value") continue;
        if (value == "NaN") return std::nan("");
        if (value == "INF") return INFINITY;
        if (value == "-INF") return -INFINITY;
        return parse_decimal(value).value_or(0.0);
    }
    return 0.0;
}

bool Cell::boolean_value() const {
    for (const auto& [name, value] : values)
        if (name == "boolean-value") return value == "true" || value == "1";
    return false;
}

const Cell* Row::cell_at(std::uint64_t column) const {
    std::uint64_t start = 0;
    for (const auto& run : cells) {
        if (column < start + run.repeat) return &run.cell;
        start += run.repeat;
    }
    return nullptr;
}

bool Row::has_content() const {
    return std::any_of(cells.begin(), cells.end(), [](const CellRun& r) { return r.cell.kind() != CellKind::Empty; });
}

void Sheet::append_row(std::vector<Cell> cells) {
    RowRun run;
    run.row.cells.reserve(cells.size());
    for (auto& cell : cells) run.row.cells.push_back(CellRun{std::move(cell), 1});
    rows.push_back(std::move(run));
}

std::string sheet_name_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

bool same_sheet_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sheet_name_key(a) == sheet_name_key(b);
}

std::string two_sheets_text(std::string_view name) { return fmt::format("two sheets named \"{}\"", name); }

const Sheet* Workbook::find(std::string_view name) const {
    for (const auto& sheet : sheets)
        if (same_sheet_name(sheet.name, name)) return &sheet;
    return nullptr;
}

void Workbook::remove(std::string_view name) {
    const auto it =
        std::find_if(sheets.begin(), sheets.end(), [&](const Sheet& s) { return same_sheet_name(s.name, name); });
    if (it != sheets.end()) sheets.erase(it);
}

// ---------- content.xml ----------

namespace {

std::expected<std::string, std::string> checked_content(const Workbook& workbook) {
    std::string out;
    out.reserve(4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format(
        "<office:document-content xmlns:office=\"{}\" xmlns:table=\"{}\" xmlns:text=\"{}\" office:version=\"1.2\">"
        "<office:body><office:spreadsheet>",
        kOfficeNs, kTableNs, kTextNs);
    for (const auto& sheet : workbook.sheets)
        if (auto written = append_sheet(out, sheet); !written) return std::unexpected(written.error());
    out += "</office:spreadsheet></office:body></office:document-content>\n";
    return out;
}

}  // namespace

std::string content_xml(const Workbook& workbook) { return checked_content(workbook).value_or(std::string{}); }

std::uint32_t repeat_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint32_t>::max();
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
}

std::string shown_text(const Cell& cell) {
    std::string out;
    for (std::size_t i = 0; i < cell.paragraphs.size(); ++i) {
        if (i) out.push_back('\n');
        out += cell.paragraphs[i];
    }
    return out;
}

std::string position_key(std::uint64_t row) { return fmt::format("#{}", row); }

void KeptSheet::index() {
    by_key_ = {};
    by_value_ = {};
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        if (rows[i].whole != kNone) continue;
        by_key_.rows.push_back(i);
        if (rows[i].value) by_value_.rows.push_back(i);
    }
    std::stable_sort(by_key_.rows.begin(), by_key_.rows.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rows[a].key < rows[b].key; });
    std::stable_sort(by_value_.rows.begin(), by_value_.rows.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return *rows[a].value < *rows[b].value; });
    by_key_.cursors.assign(by_key_.rows.size(), Cursor{});
    by_value_.cursors.assign(by_value_.rows.size(), Cursor{});
    values_apart_ = std::adjacent_find(by_value_.rows.begin(), by_value_.rows.end(), [&](std::uint32_t a, std::uint32_t b) {
                        return *rows[a].value == *rows[b].value;
                    }) == by_value_.rows.end();
}

template <typename Key, typename Less, typename Same>
const KeptSheet::Row* KeptSheet::take_in(Order& order, const Key& key, Less less, Same same) {
    const auto first = std::lower_bound(order.rows.begin(), order.rows.end(), key,
                                        [&](std::uint32_t row, const Key& k) { return less(rows[row], k); });
    if (first == order.rows.end() || !same(rows[*first], key)) return nullptr;
    // Rows of one key are taken in the order they had, each as often as it was repeated.
    Cursor& cursor = order.cursors[static_cast<std::size_t>(first - order.rows.begin())];
    while (true) {
        const auto at = first + cursor.at;
        if (at == order.rows.end() || !same(rows[*at], key)) return nullptr;
        Row& row = rows[*at];
        // A row taken by its origin already is passed over.
        if (row.taken < row.repeat) {
            ++row.taken;
            return &row;
        }
        ++cursor.at;
    }
}

const KeptSheet::Row* KeptSheet::take(const RowOrigin& origin) {
    if (origin.row) {
        // Rows are kept in the order of the file.
        const auto it = std::upper_bound(rows.begin(), rows.end(), origin.row,
                                         [](std::uint32_t n, const Row& r) { return n < r.number; });
        if (it != rows.begin()) {
            Row& row = *std::prev(it);
            if (row.whole == kNone && origin.row - row.number < row.repeat && row.key == origin.key &&
                row.taken < row.repeat) {
                ++row.taken;
                return &row;
            }
        }
    }
    if (!origin.key.empty())
        if (const Row* row = take(std::string_view(origin.key))) return row;
    for (const auto& key : origin.earlier)
        if (const Row* row = take(std::string_view(key))) return row;
    return nullptr;
}

const KeptSheet::Row* KeptSheet::take(std::string_view key) {
    return take_in(
        by_key_, key, [](const Row& r, std::string_view k) { return r.key < k; },
        [](const Row& r, std::string_view k) { return r.key == k; });
}

const KeptSheet::Row* KeptSheet::take(double value) {
    // A key that shows the same text matches whatever its kind: a title stored as a number.
    return take_in(
        by_value_, value, [](const Row& r, double v) { return *r.value < v; },
        [](const Row& r, double v) { return *r.value == v; });
}

bool KeptSheet::take_run(std::uint32_t first, std::uint32_t count) {
    if (first > rows.size() || count > rows.size() - first) return false;
    const auto& order = by_value_.rows;
    for (std::uint32_t i = first; i < first + count; ++i) {
        const Row& row = rows[i];
        if (row.whole != kNone || row.repeat != 1 || row.taken != 0 || !row.value || std::isnan(*row.value)) return false;
        // The row take(value) would give: the first of that value not yet taken; with no two rows
        // of one value, this one.
        if (values_apart_) continue;
        const double value = *row.value;
        const auto from = std::lower_bound(order.begin(), order.end(), value,
                                           [&](std::uint32_t r, double v) { return *rows[r].value < v; });
        const std::size_t at = static_cast<std::size_t>(from - order.begin());
        const Row* next = nullptr;
        for (auto it = from + (at < by_value_.cursors.size() ? by_value_.cursors[at].at : 0);
             it != order.end() && *rows[*it].value == value; ++it)
            if (rows[*it].taken < rows[*it].repeat) {
                next = &rows[*it];
                break;
            }
        if (next != &row) return false;
    }
    for (std::uint32_t i = first; i < first + count; ++i) rows[i].taken = 1;
    return true;
}

const KeptSheet::Cell* KeptSheet::cell_at(const Row& row, std::uint64_t column) const {
    const auto begin = cells.begin() + row.first_cell, end = begin + row.cells;
    const auto it = std::upper_bound(begin, end, column, [](std::uint64_t c, const Cell& cell) { return c < cell.column; });
    if (it == begin) return nullptr;
    const Cell& cell = *std::prev(it);
    return column < std::uint64_t{cell.column} + cell.repeat ? &cell : nullptr;
}

SheetWriter::SheetWriter(std::string& out, std::string_view name, KeptSheet* kept, const Prefixes& prefixes,
                         std::optional<std::size_t> key_column)
    : out_(out),
      name_(name),
      kept_(kept),
      prefixes_(prefixes),
      key_column_(key_column),
      tags_(std::make_shared<const Tags>(prefixes)) {}

void SheetWriter::open(const Sheet& first) {
    opened_ = true;
    const Tags& tags = *tags_;
    out_ += tags.table_open;
    if (kept_)
        for (const auto& [prefix, uri] : kept_->declarations)
            append_attribute(out_, prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix, uri);
    append_attribute(out_, tags.name, name_);
    if (kept_) out_ += kept_->table_attributes;
    out_ += '>';
    if (kept_) out_ += kept_->before_rows;
    if (kept_ && kept_->has_columns) return;
    // As wide as the first part's widest row: our sheets' rows are all one width.
    std::uint64_t columns = 1;
    for (const auto& row : first.rows) {
        std::uint64_t width = 0;
        for (const auto& c : row.row.cells) width += c.repeat;
        columns = std::max(columns, std::min(width, kMaxColumns));
    }
    out_ += fmt::format("{}{}{}\"/>", tags.column, tags.columns_repeated, columns);
}

std::expected<void, std::string> SheetWriter::add(const Sheet& part) {
    if (!opened_) open(part);
    const Tags& tags = *tags_;
    for (const auto& row : part.rows) {
        const KeptSheet::Row* kept = nullptr;
        if (kept_) {
            if (!key_column_) {
                kept = kept_->take(position_key(row_));
            } else {
                const Cell* key = row.row.cell_at(*key_column_);
                if (key && key->kind() == CellKind::Number) kept = kept_->take(key->number_value());
                if (!kept) kept = kept_->take(key ? shown_text(*key) : std::string());
            }
            if (!kept && row.origin) kept = kept_->take(*row.origin);
        }
        if (next_) {
            auto& next = next_->rows.emplace_back();
            next.number = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_ + 1, KeptSheet::kNone));
            next.repeat = row.repeat;
            next.first_cell = static_cast<std::uint32_t>(next_->cells.size());
            next.first_piece = static_cast<std::uint32_t>(next_->pieces.size());
            if (kept && kept->attributes != KeptSheet::kNone) next.attributes = record_text(kept_->text(kept->attributes));
            if (!key_column_) next.key = position_key(row_);
            // A read takes the header's names from it: they must be ours, where they were.
            if (row_ == 0 && !(kept_ && kept_->exact_header)) recordable_ = false;
        }
        // The header row stays in the header rows LibreOffice repeats on each printed page.
        const bool header_rows = kept_ && kept_->header_rows && row_ == 0;
        if (header_rows) out_ += tags.header_rows_open;
        out_ += tags.row_open;
        if (row.repeat > 1) out_ += fmt::format("{}{}\"", tags.rows_repeated, row.repeat);
        if (kept) out_ += kept_->text(kept->attributes);
        out_ += '>';
        // Our cells where the old sheet's header has them, and a person's cells where they were.
        auto& items = items_;
        items.clear();
        std::uint64_t index = 0;
        for (const auto& cell : row.row.cells) {
            items.push_back(Item{kept_ ? kept_->columns.place(index) : index, &cell, nullptr});
            index += cell.repeat;
        }
        if (kept)
            for (std::uint32_t i = kept->first_piece; i < kept->first_piece + kept->pieces; ++i)
                items.push_back(Item{kept_->pieces[i].column, nullptr, &kept_->pieces[i]});
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.column < b.column; });
        if (items.empty()) out_ += tags.cell_open + "/>";
        // How far the kept row's cells move: their formulas' rows move as far.
        const std::int64_t moved = kept ? static_cast<std::int64_t>(row_ + 1) - kept->number : 0;
        if (moved != 0) ++moved_rows_;
        std::uint64_t column = 0;
        for (const auto& item : items) {
            // A person's cells where ours now go (a header that lacked ours) give way to ours.
            if (item.piece && item.column < column) continue;
            if (item.column > column) {
                const std::uint64_t gap = item.column - column;
                out_ += gap > 1 ? fmt::format("{}{}{}\"/>", tags.cell_open, tags.columns_repeated, gap)
                                : tags.cell_open + "/>";
            }
            column = std::max(column, item.column);
            if (item.piece) {
                const std::size_t at = out_.size();
                append_kept(item.piece->xml, moved);
                column = item.piece->end_column;
                if (next_) {
                    auto& piece = next_->pieces.emplace_back(*item.piece);
                    piece.xml.assign(out_, at);
                    ++next_->rows.back().pieces;
                }
                continue;
            }
            const CellRun& cell = *item.ours;
            if (text_bytes(cell.cell) > max_cell_text_bytes(name_))
                return std::unexpected(fmt::format(
                    "sheet \"{}\", row {}: a cell's text is longer than the limit of {} bytes it can be read back with",
                    name_, row_ + 1, max_cell_text_bytes(name_)));
            const KeptSheet::Cell* old = kept ? kept_->cell_at(*kept, item.column) : nullptr;
            const KeptSheet::Raw* raw =
                old && old->raw != KeptSheet::kNone && !kept_->raws[old->raw].xml.empty() ? &kept_->raws[old->raw] : nullptr;
            const std::size_t at = out_.size();
            // A cell the program did not change is written as it was, with its note, link or formula.
            if (raw && cell.repeat == 1 && raw->shown == shown_text(cell.cell)) {
                append_kept(raw->xml, moved);
                if (next_) record_cell(at, item.column, cell, kept, raw, kept_->text(old->attributes), {});
            } else {
                const std::string_view note = raw && raw->note_end <= raw->xml.size()
                                                  ? std::string_view(raw->xml).substr(
                                                        raw->note_begin, raw->note_end - raw->note_begin)
                                                  : std::string_view();
                const std::string_view attributes = old ? kept_->text(old->attributes) : std::string_view();
                // Attribute names come from files we read; keep only well-formed ones. Ours always
                // are: the copy is made only for a cell that needs it, not for each of a big list's.
                const auto invalid = [](const auto& v) { return !valid_attr_name(v.first); };
                if (std::none_of(cell.cell.values.begin(), cell.cell.values.end(), invalid)) {
                    append_cell(out_, cell, tags, attributes, note);
                } else {
                    CellRun safe = cell;
                    std::erase_if(safe.cell.values, invalid);
                    append_cell(out_, safe, tags, attributes, note);
                    recordable_ = false;
                }
                if (next_) record_cell(at, item.column, cell, kept, nullptr, attributes, note);
            }
            column += cell.repeat;
        }
        if (next_) {
            auto& next = next_->rows.back();
            next.cells = static_cast<std::uint32_t>(next_->cells.size() - next.first_cell);
            // A row of ours without key or content is no row of ours to a read.
            if (key_column_ && next.key.empty() && !next.ours_content) recordable_ = false;
        }
        out_ += tags.row_close;
        if (header_rows) out_ += tags.header_rows_close;
        row_ += row.repeat;
    }
    return {};
}

void SheetWriter::add_written(std::string_view xml, std::uint64_t rows) {
    if (!opened_) open(Sheet{});
    recordable_ = false;  // its rows are not looked at
    out_ += xml;
    row_ += rows;
}

bool SheetWriter::add_recorded(std::string_view xml, std::uint32_t first, std::uint32_t count) {
    if (!kept_ || count == 0 || first > kept_->rows.size() || count > kept_->rows.size() - first) return false;
    const auto run = std::span(kept_->rows).subspan(first, count);
    const std::uint64_t was = run.front().number;
    for (std::uint32_t i = 0; i < count; ++i)
        if (run[i].number != was + i) return false;
    // Rows written elsewhere than they were move a person's formulas with them: made again.
    const bool moved = was != row_ + 1;
    if (moved)
        for (const auto& row : run) {
            for (std::uint32_t p = row.first_piece; p < row.first_piece + row.pieces; ++p)
                if (has_formula(kept_->pieces[p].xml)) return false;
            for (std::uint32_t c = row.first_cell; c < row.first_cell + row.cells; ++c)
                if (const auto raw = kept_->cells[c].raw; raw != KeptSheet::kNone && has_formula(kept_->raws[raw].xml))
                    return false;
        }
    if (!kept_->take_run(first, count)) return false;
    if (!opened_) open(Sheet{});
    out_ += xml;
    if (moved) moved_rows_ += count;
    if (next_) {
        // What a read of them would keep is what the last write recorded of them, moved out of
        // the rows taken (nothing looks at those again but their keys).
        for (std::uint32_t i = 0; i < count; ++i) {
            const KeptSheet::Row& row = run[i];
            auto& next = next_->rows.emplace_back(row);
            next.number = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_ + 1 + i, KeptSheet::kNone));
            next.taken = 0;
            next.attributes = record_text(kept_->text(row.attributes));
            next.first_cell = static_cast<std::uint32_t>(next_->cells.size());
            next.first_piece = static_cast<std::uint32_t>(next_->pieces.size());
            for (std::uint32_t c = row.first_cell; c < row.first_cell + row.cells; ++c) {
                KeptSheet::Cell cell = kept_->cells[c];
                cell.attributes = record_text(kept_->text(cell.attributes));
                if (cell.raw != KeptSheet::kNone) {
                    next_->raws.push_back(std::move(kept_->raws[cell.raw]));
                    cell.raw = static_cast<std::uint32_t>(next_->raws.size() - 1);
                }
                next_->cells.push_back(cell);
            }
            for (std::uint32_t p = row.first_piece; p < row.first_piece + row.pieces; ++p)
                next_->pieces.push_back(std::move(kept_->pieces[p]));
        }
    }
    row_ += count;
    return true;
}

std::uint32_t SheetWriter::record_text(std::string_view text) {
    if (text.empty()) return KeptSheet::kNone;
    if (const auto it = next_texts_.find(text); it != next_texts_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(next_->texts.size());
    next_->texts.emplace_back(text);
    next_texts_.emplace(std::string(text), id);
    return id;
}

// As the read of the rewrite takes a cell in one of our columns: kept when it has a style or
// validation, or more than a value (raw, with its note).
void SheetWriter::record_cell(std::size_t at, std::uint64_t column, const CellRun& cell, const KeptSheet::Row* kept,
                              const KeptSheet::Raw* copied, std::string_view attributes, std::string_view note) {
    static constexpr std::string_view kPlainValues[] = {"value",         "date-value",   "time-value",
                                                        "boolean-value", "string-value", "currency"};
    auto& row = next_->rows.back();
    bool plain = !copied && note.empty();
    std::string shown;
    if (copied) {
        shown = copied->shown;
    } else {
        shown = shown_text(cell.cell);
        // Text a read sees otherwise (a character XML cannot carry) or a value attribute it does
        // not know: recorded only by reading it.
        if (xml::invalid_char_at(shown) != std::string_view::npos) recordable_ = false;
        for (const auto& [name, value] : cell.cell.values)
            if (std::find(std::begin(kPlainValues), std::end(kPlainValues), name) == std::end(kPlainValues))
                recordable_ = false;
    }
    const bool content = !cell.cell.value_type.empty() || !plain || !shown.empty();
    if (cell.repeat != 1 && (content || !attributes.empty())) recordable_ = false;
    if (content) row.ours_content = true;
    if (key_column_ && column == (kept_ ? kept_->columns.place(*key_column_) : *key_column_)) {
        row.key = shown;
        if (copied) {
            row.value = kept ? kept->value : std::nullopt;
        } else if (cell.cell.value_type == "float") {
            for (const auto& [name, value] : cell.cell.values)
                if (name == "value") {
                    double v = 0;
                    if (std::from_chars(value.data(), value.data() + value.size(), v).ec == std::errc()) row.value = v;
                }
        }
    }
    if (plain && attributes.empty()) return;
    KeptSheet::Cell kept_cell;
    kept_cell.column = static_cast<std::uint32_t>(std::min<std::uint64_t>(column, KeptSheet::kNone - 1));
    kept_cell.repeat = cell.repeat;
    kept_cell.attributes = record_text(attributes);
    kept_cell.content = content;
    if (!plain) {
        KeptSheet::Raw raw;
        raw.xml.assign(out_, at);
        raw.shown = std::move(shown);
        if (copied) {
            // A formula moved with its row may have moved the note within the cell.
            if (copied->note_end > copied->note_begin && raw.xml.size() != copied->xml.size()) recordable_ = false;
            raw.note_begin = copied->note_begin;
            raw.note_end = copied->note_end;
        } else {
            const auto begin = raw.xml.find('<', 1);
            raw.note_begin = static_cast<std::uint32_t>(begin);
            raw.note_end = static_cast<std::uint32_t>(begin + note.size());
        }
        kept_cell.raw = static_cast<std::uint32_t>(next_->raws.size());
        next_->raws.push_back(std::move(raw));
    }
    next_->cells.push_back(kept_cell);
}

void SheetWriter::append_kept(std::string_view xml, std::int64_t moved) {
    if (moved != 0 && has_formula(xml))
        out_ += move_formula_rows(xml, moved, name_);
    else
        out_ += xml;
}

void SheetWriter::finish() {
    if (!opened_) open(Sheet{});
    const Tags& tags = *tags_;
    bool rows = row_ > 0;
    if (kept_) {
        // Rows a person added that hold nothing in our columns, after ours.
        for (const auto& row : kept_->rows)
            if (row.whole == KeptSheet::kNone && row.taken < row.repeat) ++moved_rows_;  // not written again
        for (const auto& row : kept_->rows)
            if (row.whole != KeptSheet::kNone) {
                // What a read keeps of such a row, and of its limits, is known only by reading it.
                recordable_ = false;
                append_kept(kept_->raws[row.whole].xml, static_cast<std::int64_t>(row_ + 1) - row.number);
                ++row_;
                rows = true;
            }
    }
    if (!rows) {
        out_ += tags.row_open + ">" + tags.cell_open + "/>" + tags.row_close;
        if (next_ && !key_column_) next_->rows.push_back(KeptSheet::Row{.key = position_key(0), .number = 1});
    }
    if (kept_) out_ += kept_->after_rows;
    out_ += tags.table_close;
}

std::expected<void, std::string> append_sheet(std::string& out, const Sheet& sheet) {
    const Prefixes ours;
    SheetWriter writer(out, sheet.name, nullptr, ours);
    if (auto added = writer.add(sheet); !added) return added;
    writer.finish();
    return {};
}

// ---------- container ----------

std::expected<Workbook, std::string> read_workbook(std::string_view file_bytes,
                                                   std::span<const std::string_view> only) {
    auto archive = open_archive(file_bytes);
    if (!archive) return std::unexpected(archive.error());
    return read_content(content_of(archive->get()), only);
}

std::expected<std::string, std::string> write_workbook(const Workbook& workbook) {
    auto content = checked_content(workbook);
    if (!content) return std::unexpected(content.error());
    // What could not be read back is not written.
    if (content->size() > kMaxWrittenContentBytes)
        return std::unexpected(
            fmt::format("content.xml would be larger than the limit of {} bytes a workbook is written with",
                        kMaxWrittenContentBytes));
    static const std::string manifest = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\">\n"
        " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"{}\"/>\n"
        " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
        " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
        "</manifest:manifest>\n",
        kMimetype);
    static const std::string styles = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-styles xmlns:office=\"{}\" office:version=\"1.2\"/>\n",
        kOfficeNs);
    static const std::string mimetype(kMimetype);
    return edit_archive({}, [&](zip_t* archive) -> std::expected<void, std::string> {
        struct Entry {
            const char* name;
            const std::string* data;
            bool store;
        };
        // The mimetype entry must come first and be stored uncompressed.
        const Entry entries[] = {{"mimetype", &mimetype, true},
                                 {"META-INF/manifest.xml", &manifest, false},
                                 {"styles.xml", &styles, false},
                                 {"content.xml", &*content, false}};
        for (const auto& entry : entries) {
            zip_source_t* data = zip_source_buffer(archive, entry.data->data(), entry.data->size(), 0);
            if (!data) return std::unexpected(std::string(zip_strerror(archive)));
            const zip_int64_t index = zip_file_add(archive, entry.name, data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(data);
                return std::unexpected(std::string(zip_strerror(archive)));
            }
            const auto method = entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            const std::uint32_t level = entry.data == &*content ? kContentDeflateLevel : 0;
            if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, level) != 0)
                return std::unexpected(std::string(zip_strerror(archive)));
        }
        return {};
    });
}

}  // namespace nv::project::ods
