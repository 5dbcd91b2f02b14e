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

// One paragraph: a single space between two other characters is written as is, every other
// space run as text:s. Tabs are written as characters: LibreOffice drops text:tab elements in
// cells of several paragraphs but keeps tab characters.
void append_paragraph(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "<text:p/>";
        return;
    }
    out += "<text:p>";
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
            out += "<text:s/>";
        else
            out += fmt::format("<text:s text:c=\"{}\"/>", run);
    }
    out += "</text:p>";
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
}

// The bytes of a cell's text as the reader counts them: paragraphs and the LFs between them.
std::uint64_t text_bytes(const Cell& cell) {
    std::uint64_t bytes = cell.paragraphs.empty() ? 0 : cell.paragraphs.size() - 1;
    for (const auto& p : cell.paragraphs) bytes += p.size();
    for (const auto& [name, value] : cell.values) bytes = std::max<std::uint64_t>(bytes, value.size());
    return bytes;
}

void append_cell(std::string& out, const CellRun& run, const std::string* style) {
    out += "<table:table-cell";
    if (run.repeat > 1) out += fmt::format(" table:number-columns-repeated=\"{}\"", run.repeat);
    if (style) append_attribute(out, "table:style-name", *style);
    const Cell& cell = run.cell;
    if (!cell.value_type.empty()) {
        out += " office:value-type=\"";
        append_escaped(out, cell.value_type, true);
        out += '"';
    }
    for (const auto& [name, value] : cell.values) {
        out += " office:";
        out += name;
        out += "=\"";
        append_escaped(out, value, true);
        out += '"';
    }
    if (cell.paragraphs.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& p : cell.paragraphs) append_paragraph(out, p);
    out += "</table:table-cell>";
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
        if (auto written = append_sheet(out, sheet, nullptr, false); !written) return std::unexpected(written.error());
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

const std::string* SheetFormat::row_style(std::uint64_t row) const {
    const auto it =
        std::upper_bound(rows.begin(), rows.end(), row, [](std::uint64_t r, const Run& run) { return r < run.row; });
    if (it == rows.begin()) return nullptr;
    const Run& run = *std::prev(it);
    return row < run.row + run.count && !run.style.empty() ? &run.style : nullptr;
}

const std::string* SheetFormat::cell_style(std::uint64_t row, std::uint64_t column) const {
    // Cells are kept by the first row of their row's run: a repeated row repeats its cells.
    const auto in_run =
        std::upper_bound(rows.begin(), rows.end(), row, [](std::uint64_t r, const Run& run) { return r < run.row; });
    if (in_run == rows.begin() || row >= std::prev(in_run)->row + std::prev(in_run)->count) return nullptr;
    const std::uint64_t first = std::prev(in_run)->row;
    const auto it = std::upper_bound(cells.begin(), cells.end(), std::pair(first, column),
                                     [](const std::pair<std::uint64_t, std::uint64_t>& at, const Run& run) {
                                         return at < std::pair(run.row, run.column);
                                     });
    if (it == cells.begin()) return nullptr;
    const Run& run = *std::prev(it);
    return run.row == first && column < run.column + run.count ? &run.style : nullptr;
}

SheetWriter::SheetWriter(std::string& out, std::string_view name, const SheetFormat* format, bool declare)
    : out_(out), name_(name), format_(format), declare_(declare) {}

void SheetWriter::open(const Sheet& first) {
    opened_ = true;
    out_ += "<table:table";
    if (declare_)
        out_ += fmt::format(" xmlns:office=\"{}\" xmlns:table=\"{}\" xmlns:text=\"{}\"", kOfficeNs, kTableNs, kTextNs);
    out_ += " table:name=\"";
    append_escaped(out_, name_, true);
    out_ += '"';
    if (format_ && !format_->table_style.empty()) append_attribute(out_, "table:style-name", format_->table_style);
    out_ += '>';
    if (format_ && !format_->columns.empty()) {
        for (const auto& column : format_->columns) {
            out_ += "<table:table-column";
            for (const auto& [name, value] : column) append_attribute(out_, "table:" + name, value);
            out_ += "/>";
        }
        return;
    }
    // As wide as the first part's widest row: our sheets' rows are all one width.
    std::uint64_t columns = 1;
    for (const auto& row : first.rows) {
        std::uint64_t width = 0;
        for (const auto& c : row.row.cells) width += c.repeat;
        columns = std::max(columns, std::min(width, kMaxColumns));
    }
    out_ += fmt::format("<table:table-column table:number-columns-repeated=\"{}\"/>", columns);
}

std::expected<void, std::string> SheetWriter::add(const Sheet& part) {
    if (!opened_) open(part);
    for (const auto& row : part.rows) {
        out_ += "<table:table-row";
        if (row.repeat > 1) out_ += fmt::format(" table:number-rows-repeated=\"{}\"", row.repeat);
        if (const auto* style = format_ ? format_->row_style(row_) : nullptr)
            append_attribute(out_, "table:style-name", *style);
        out_ += '>';
        if (row.row.cells.empty()) out_ += "<table:table-cell/>";
        std::uint64_t column = 0;
        for (const auto& cell : row.row.cells) {
            if (text_bytes(cell.cell) > max_cell_text_bytes(name_))
                return std::unexpected(fmt::format(
                    "sheet \"{}\", row {}: a cell's text is longer than the limit of {} bytes it can be read back with",
                    name_, row_ + 1, max_cell_text_bytes(name_)));
            CellRun safe = cell;
            // Attribute names come from files we read; keep only well-formed ones.
            std::erase_if(safe.cell.values, [](const auto& v) { return !valid_attr_name(v.first); });
            append_cell(out_, safe, format_ ? format_->cell_style(row_, column) : nullptr);
            column += cell.repeat;
        }
        out_ += "</table:table-row>";
        row_ += row.repeat;
    }
    return {};
}

void SheetWriter::finish() {
    if (!opened_) open(Sheet{});
    if (row_ == 0) out_ += "<table:table-row><table:table-cell/></table:table-row>";
    out_ += "</table:table>";
}

std::expected<void, std::string> append_sheet(std::string& out, const Sheet& sheet, const SheetFormat* format,
                                              bool declare) {
    SheetWriter writer(out, sheet.name, format, declare);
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
            if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0)
                return std::unexpected(std::string(zip_strerror(archive)));
        }
        return {};
    });
}

}  // namespace nv::project::ods
