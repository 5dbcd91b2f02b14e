#include "project/ods.h"

#include <fmt/format.h>
#include <unicode/utf8.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <pugixml.hpp>

#include "project/text_util.h"

namespace nv::project::ods {
namespace {

constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
// Decoded text (text:s counts expanded) allowed per document, and nesting depth of text spans.
constexpr std::uint64_t kMaxDecodedText = kMaxContentBytes;
constexpr int kMaxDepth = 64;

// ---------- reading content.xml ----------

struct Names {
    std::string office = "office", table = "table", text = "text";
    std::string o(std::string_view local) const { return office + ":" + std::string(local); }
    std::string t(std::string_view local) const { return table + ":" + std::string(local); }
    std::string x(std::string_view local) const { return text + ":" + std::string(local); }
};

Names names_of(const pugi::xml_node& root) {
    Names names;
    for (const auto& attr : root.attributes()) {
        const std::string_view name = attr.name();
        if (!name.starts_with("xmlns:")) continue;
        const std::string prefix(name.substr(6));
        const std::string_view uri = attr.value();
        if (uri == kOfficeNs) names.office = prefix;
        if (uri == kTableNs) names.table = prefix;
        if (uri == kTextNs) names.text = prefix;
    }
    return names;
}

std::uint32_t repeat_of(const pugi::xml_node& node, const std::string& attr_name) {
    const auto attr = node.attribute(attr_name.c_str());
    if (!attr) return 1;
    const std::string_view text = attr.value();
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint32_t>::max();
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

struct Reader {
    Names n;
    std::string s_, tab_, line_break_, span_skip1_, span_skip2_, annotation_;
    std::uint64_t decoded = 0;
    std::string error;

    explicit Reader(Names names) : n(std::move(names)) {
        s_ = n.x("s");
        tab_ = n.x("tab");
        line_break_ = n.x("line-break");
        span_skip1_ = n.x("note-body");
        span_skip2_ = n.x("ruby-text");
        annotation_ = n.o("annotation");
    }

    // Character data is taken as written, white space included: LibreOffice writes runs of
    // spaces in cells literally and reads them back that way, so collapsing them here would
    // change scripts it saved. text:s, text:tab and text:line-break add their characters.
    struct Para {
        std::string out;
    };

    bool add(Para& p, std::uint64_t count, char c) {
        decoded += count;
        if (decoded > kMaxDecodedText) {
            error = "cell text exceeds the size limit";
            return false;
        }
        p.out.append(static_cast<std::size_t>(count), c);
        return true;
    }

    bool walk(const pugi::xml_node& node, Para& p, int depth) {
        if (depth > kMaxDepth) {
            error = "text nested too deeply";
            return false;
        }
        for (const auto& child : node.children()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                const std::string_view text = child.value();
                decoded += text.size();
                if (decoded > kMaxDecodedText) {
                    error = "cell text exceeds the size limit";
                    return false;
                }
                p.out += text;
                continue;
            }
            if (child.type() != pugi::node_element) continue;
            const std::string_view name = child.name();
            if (name == s_) {
                const auto count = child.attribute(n.x("c").c_str());
                std::uint64_t c = 1;
                if (count) {
                    const std::string_view v = count.value();
                    std::uint64_t parsed = 0;
                    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
                    if (ec == std::errc::result_out_of_range) parsed = kMaxDecodedText + 1;
                    if (ec != std::errc::invalid_argument && end == v.data() + v.size() && parsed > 0) c = parsed;
                }
                if (!add(p, c, ' ')) return false;
            } else if (name == tab_) {
                if (!add(p, 1, '\t')) return false;
            } else if (name == line_break_) {
                if (!add(p, 1, '\n')) return false;
            } else if (name == span_skip1_ || name == span_skip2_ || name == annotation_) {
                continue;
            } else if (!walk(child, p, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    bool read_cell(const pugi::xml_node& node, Cell& cell) {
        const std::string office_prefix = n.office + ":";
        const std::string value_type = n.o("value-type");
        for (const auto& attr : node.attributes()) {
            const std::string_view name = attr.name();
            if (!name.starts_with(office_prefix)) continue;
            // The parser does not reject repeated attributes: the first one counts, and a
            // rewrite must not repeat it.
            const std::string local(name.substr(office_prefix.size()));
            if (name == value_type) {
                if (cell.value_type.empty()) cell.value_type = attr.value();
            } else if (std::none_of(cell.values.begin(), cell.values.end(),
                                    [&](const auto& v) { return v.first == local; })) {
                cell.values.emplace_back(local, attr.value());
            }
        }
        const std::string p = n.x("p"), h = n.x("h");
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element || (child.name() != p && child.name() != h)) continue;
            Para para;
            if (!walk(child, para, 0)) return false;
            cell.paragraphs.push_back(std::move(para.out));
        }
        return true;
    }

    bool read_row(const pugi::xml_node& node, Row& row) {
        const std::string cell_name = n.t("table-cell"), covered = n.t("covered-table-cell");
        const std::string repeat_attr = n.t("number-columns-repeated");
        std::uint64_t columns = 0;
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            if (child.name() != cell_name && child.name() != covered) continue;
            if (columns >= kMaxColumns) break;
            CellRun run;
            run.repeat = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(repeat_of(child, repeat_attr), kMaxColumns - columns));
            columns += run.repeat;
            if (!read_cell(child, run.cell)) return false;
            row.cells.push_back(std::move(run));
        }
        return true;
    }

    bool read_rows(const pugi::xml_node& node, Sheet& sheet, std::uint64_t& rows, int depth) {
        if (depth > kMaxDepth) {
            error = "row groups nested too deeply";
            return false;
        }
        const std::string row_name = n.t("table-row");
        const std::string repeat_attr = n.t("number-rows-repeated");
        const std::string groups[] = {n.t("table-header-rows"), n.t("table-rows"), n.t("table-row-group")};
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            if (rows >= kMaxRows) return true;
            const std::string_view name = child.name();
            if (name == row_name) {
                RowRun run;
                run.repeat =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(repeat_of(child, repeat_attr), kMaxRows - rows));
                rows += run.repeat;
                if (!read_row(child, run.row)) return false;
                sheet.rows.push_back(std::move(run));
            } else if (std::find(std::begin(groups), std::end(groups), name) != std::end(groups)) {
                if (!read_rows(child, sheet, rows, depth + 1)) return false;
            }
        }
        return true;
    }
};

// ---------- writing content.xml ----------

void append_code_point(std::string& out, UChar32 c) {
    uint8_t buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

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
                if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
                append_code_point(out, c);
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

void append_cell(std::string& out, const CellRun& run) {
    out += "<table:table-cell";
    if (run.repeat > 1) out += fmt::format(" table:number-columns-repeated=\"{}\"", run.repeat);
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

// ---------- ZIP ----------

struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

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

const Sheet* Workbook::find(std::string_view name) const {
    for (const auto& sheet : sheets)
        if (sheet.name == name) return &sheet;
    return nullptr;
}

void Workbook::remove(std::string_view name) {
    const auto it = std::find_if(sheets.begin(), sheets.end(), [&](const Sheet& s) { return s.name == name; });
    if (it != sheets.end()) sheets.erase(it);
}

// ---------- content.xml ----------

std::string content_xml(const Workbook& workbook) {
    std::string out;
    out.reserve(4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format(
        "<office:document-content xmlns:office=\"{}\" xmlns:table=\"{}\" xmlns:text=\"{}\" office:version=\"1.2\">"
        "<office:body><office:spreadsheet>",
        kOfficeNs, kTableNs, kTextNs);
    for (const auto& sheet : workbook.sheets) {
        out += "<table:table table:name=\"";
        append_escaped(out, sheet.name, true);
        out += "\">";
        std::uint64_t columns = 1;
        for (const auto& row : sheet.rows) {
            std::uint64_t width = 0;
            for (const auto& c : row.row.cells) width += c.repeat;
            columns = std::max(columns, std::min(width, kMaxColumns));
        }
        out += fmt::format("<table:table-column table:number-columns-repeated=\"{}\"/>", columns);
        if (sheet.rows.empty()) out += "<table:table-row><table:table-cell/></table:table-row>";
        for (const auto& row : sheet.rows) {
            out += "<table:table-row";
            if (row.repeat > 1) out += fmt::format(" table:number-rows-repeated=\"{}\"", row.repeat);
            out += '>';
            if (row.row.cells.empty()) out += "<table:table-cell/>";
            for (const auto& cell : row.row.cells) {
                CellRun safe = cell;
                // Attribute names come from files we read; keep only well-formed ones.
                std::erase_if(safe.cell.values, [](const auto& v) { return !valid_attr_name(v.first); });
                append_cell(out, safe);
            }
            out += "</table:table-row>";
        }
        out += "</table:table>";
    }
    out += "</office:spreadsheet></office:body></office:document-content>\n";
    return out;
}

namespace {

std::expected<Workbook, std::string> parse_owned(std::string& xml) {
    pugi::xml_document doc;
    // No DOCTYPE processing: pugixml skips the declaration and knows no external entities.
    const auto result = doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                                pugi::encoding_utf8);
    if (!result)
        return std::unexpected(
            fmt::format("content.xml is not well-formed: {} at offset {}", result.description(), result.offset));
    const auto root = doc.document_element();
    Reader reader(names_of(root));
    const auto spreadsheet = root.child(reader.n.o("body").c_str()).child(reader.n.o("spreadsheet").c_str());
    if (root.name() != reader.n.o("document-content") || !spreadsheet)
        return std::unexpected(std::string("content.xml holds no spreadsheet"));
    Workbook workbook;
    const std::string table_name = reader.n.t("table"), name_attr = reader.n.t("name");
    for (const auto& table : spreadsheet.children(table_name.c_str())) {
        Sheet sheet;
        sheet.name = table.attribute(name_attr.c_str()).value();
        std::uint64_t rows = 0;
        if (!reader.read_rows(table, sheet, rows, 0)) return std::unexpected(reader.error);
        workbook.sheets.push_back(std::move(sheet));
    }
    return workbook;
}

}  // namespace

std::expected<Workbook, std::string> parse_content_xml(std::string_view xml) {
    std::string copy(xml);
    return parse_owned(copy);
}

// ---------- container ----------

std::expected<Workbook, std::string> read_workbook(std::string_view file_bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(file_bytes.data(), file_bytes.size(), 0, &error);
    if (!source) {
        auto text = zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        auto text = "not an ODS file: " + zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_error_fini(&error);

    const zip_int64_t index = zip_name_locate(archive.get(), "content.xml", 0);
    if (index < 0) return std::unexpected(std::string("not an ODS file: content.xml is missing"));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return std::unexpected(std::string("content.xml: ") + zip_strerror(archive.get()));
    if (stat.size > kMaxContentBytes)
        return std::unexpected(fmt::format("content.xml is larger than the limit of {} bytes", kMaxContentBytes));

    zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file) return std::unexpected(std::string("content.xml: ") + zip_strerror(archive.get()));
    // Inflated a piece at a time and counted as it comes: the declared size is only a claim, and
    // nothing past the limit is ever held.
    std::string xml;
    std::string failure;
    char chunk[64 * 1024];
    while (true) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            failure = std::string("content.xml: ") + zip_file_strerror(file);
            break;
        }
        if (n == 0) break;
        if (xml.size() + static_cast<std::uint64_t>(n) > kMaxContentBytes) {
            failure = fmt::format("content.xml is larger than the limit of {} bytes", kMaxContentBytes);
            break;
        }
        if (xml.size() + static_cast<std::uint64_t>(n) > stat.size) {
            failure = "content.xml is longer than its declared size";
            break;
        }
        if (xml.empty()) xml.reserve(static_cast<std::size_t>(stat.size));
        xml.append(chunk, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    if (!failure.empty()) return std::unexpected(failure);
    if (xml.size() != stat.size) return std::unexpected(std::string("content.xml is truncated"));
    return parse_owned(xml);
}

std::expected<std::string, std::string> write_workbook(const Workbook& workbook) {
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
    const std::string content = content_xml(workbook);
    // What could not be read back is not written.
    if (content.size() > kMaxContentBytes)
        return std::unexpected(fmt::format(
            "content.xml would be larger than the limit of {} bytes it can be read back with", kMaxContentBytes));

    zip_error_t error;
    zip_error_init(&error);
    auto fail = [&](std::string what) {
        zip_error_fini(&error);
        return std::unexpected(std::move(what));
    };
    zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!sink) return fail(zip_error_text(&error));
    zip_source_keep(sink);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> sink_guard(sink, zip_source_free);
    ZipPtr archive(zip_open_from_source(sink, ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) return fail(zip_error_text(&error));

    struct Entry {
        const char* name;
        const std::string* data;
        bool store;
    };
    // The mimetype entry must come first and be stored uncompressed.
    const std::string mimetype(kMimetype);
    const Entry entries[] = {{"mimetype", &mimetype, true},
                             {"META-INF/manifest.xml", &manifest, false},
                             {"styles.xml", &styles, false},
                             {"content.xml", &content, false}};
    for (const auto& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive.get(), entry.data->data(), entry.data->size(), 0);
        if (!data) return fail(zip_strerror(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), entry.name, data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            return fail(zip_strerror(archive.get()));
        }
        const auto method = entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), method, 0) != 0)
            return fail(zip_strerror(archive.get()));
    }
    if (zip_close(archive.get()) != 0) return fail(zip_strerror(archive.get()));
    archive.release();

    if (zip_source_open(sink) != 0) return fail(zip_error_strerror(zip_source_error(sink)));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(sink, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        zip_source_close(sink);
        return fail("could not size the archive");
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t n = zip_source_read(sink, bytes.data(), bytes.size());
    zip_source_close(sink);
    if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) return fail("could not read the archive back");
    zip_error_fini(&error);
    return bytes;
}

}  // namespace nv::project::ods
