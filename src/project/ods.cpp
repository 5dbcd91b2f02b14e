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

void append_code_point(std::string& out, UChar32 c) {
    uint8_t buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// What the sheets (runs, cells, paragraphs, values) may take in memory, counted as they are read:
// a small archive of millions of tiny cells is refused long before it could fill the memory.
constexpr std::uint64_t kMaxKeptBytes = 160ull << 20;
// Element nesting and attributes per element; real files use a dozen of either.
constexpr std::size_t kMaxXmlDepth = 256;
constexpr std::size_t kMaxAttributes = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends character data with line ends normalised (CR LF and CR become LF; in attributes every
// white space character becomes a space) and, with `escapes`, the five predefined entities and
// character references replaced. Any other reference stays as written: no DTD is ever read.
void append_text(std::string& out, std::string_view raw, bool escapes, bool attribute) {
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t j = i;
        while (j < raw.size() && raw[j] != '\r' && raw[j] != '&' && !(attribute && (raw[j] == '\n' || raw[j] == '\t')))
            ++j;
        out.append(raw.substr(i, j - i));
        i = j;
        if (i >= raw.size()) break;
        const char c = raw[i++];
        if (c == '\r') {
            out.push_back(attribute ? ' ' : '\n');
            if (i < raw.size() && raw[i] == '\n') ++i;
            continue;
        }
        if (c != '&') {
            out.push_back(' ');
            continue;
        }
        const auto semi = raw.substr(i, 12).find(';');
        if (!escapes || semi == std::string_view::npos) {
            out.push_back('&');
            continue;
        }
        const std::string_view ref = raw.substr(i, semi);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
        const auto named =
            std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto& e) { return e.first == ref; });
        if (named != std::end(kNamed)) {
            out.push_back(named->second);
            i += semi + 1;
            continue;
        }
        std::uint32_t code = 0;
        bool ok = false;
        if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            ok = ec == std::errc{} && end == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF;
        }
        if (!ok) {
            out.push_back('&');
            continue;
        }
        append_code_point(out, static_cast<UChar32>(code));
        i += semi + 1;
    }
}

// One pass over content.xml that keeps no tree: elements come as start and end events (an empty
// element gives both), character data as raw text the reader decodes only where it keeps it.
// Tags must nest and match and attributes be quoted; comments, processing instructions and the
// DOCTYPE are skipped.
class Scanner {
public:
    enum class Event { Start, End, Text, Cdata, Eof, Error };
    struct Attr {
        std::string_view name, raw;
    };

    explicit Scanner(std::string_view xml) : xml_(xml) {}

    Event next() {
        if (!error_.empty()) return Event::Error;
        if (pending_end_) {
            pending_end_ = false;
            name_ = stack_.back();
            stack_.pop_back();
            return Event::End;
        }
        while (pos_ < xml_.size()) {
            if (xml_[pos_] != '<') {
                const auto lt = std::min(xml_.find('<', pos_), xml_.size());
                text_ = xml_.substr(pos_, lt - pos_);
                pos_ = lt;
                if (stack_.empty()) continue;  // white space around the root
                return Event::Text;
            }
            const std::string_view rest = xml_.substr(pos_);
            if (rest.starts_with("<!--")) {
                if (!skip_past("-->", 4)) return fail("unterminated comment");
            } else if (rest.starts_with("<![CDATA[")) {
                const auto end = xml_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return fail("unterminated CDATA section");
                text_ = xml_.substr(pos_ + 9, end - pos_ - 9);
                pos_ = end + 3;
                if (!stack_.empty()) return Event::Cdata;
            } else if (rest.starts_with("<?")) {
                if (!skip_past("?>", 2)) return fail("unterminated processing instruction");
            } else if (rest.starts_with("<!")) {
                if (!skip_declaration()) return fail("unterminated document type declaration");
            } else if (rest.starts_with("</")) {
                return end_tag();
            } else {
                return start_tag();
            }
        }
        if (!stack_.empty()) return fail("an element is not closed");
        if (!seen_root_) return fail("no document element found");
        return Event::Eof;
    }

    std::string_view name() const { return name_; }
    const std::vector<Attr>& attributes() const { return attrs_; }
    std::string_view raw_text() const { return text_; }
    const std::string& error() const { return error_; }

    // The first attribute of that name on the element just started, decoded.
    std::optional<std::string> attribute(std::string_view name) const {
        for (const auto& a : attrs_) {
            if (a.name != name) continue;
            std::string out;
            append_text(out, a.raw, true, true);
            return out;
        }
        return std::nullopt;
    }

private:
    Event fail(std::string_view what) {
        error_ = fmt::format("content.xml is not well-formed: {} at offset {}", what, pos_);
        return Event::Error;
    }

    bool skip_past(std::string_view end, std::size_t from) {
        const auto at = xml_.find(end, pos_ + from);
        if (at == std::string_view::npos) return false;
        pos_ = at + end.size();
        return true;
    }

    // <!DOCTYPE ...> with an internal subset in brackets; quoted texts may hold either.
    bool skip_declaration() {
        int brackets = 0;
        for (std::size_t p = pos_ + 2; p < xml_.size(); ++p) {
            const char c = xml_[p];
            if (c == '"' || c == '\'') {
                p = xml_.find(c, p + 1);
                if (p == std::string_view::npos) return false;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                pos_ = p + 1;
                return true;
            }
        }
        return false;
    }

    std::size_t name_end(std::size_t p) const {
        while (p < xml_.size()) {
            const char c = xml_[p];
            if (is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'') break;
            ++p;
        }
        return p;
    }

    void skip_space(std::size_t& p) const {
        while (p < xml_.size() && is_space(xml_[p])) ++p;
    }

    Event start_tag() {
        std::size_t p = pos_ + 1;
        const std::size_t end = name_end(p);
        if (end == p) return fail("invalid element name");
        name_ = xml_.substr(p, end - p);
        p = end;
        attrs_.clear();
        while (true) {
            const std::size_t before = p;
            skip_space(p);
            if (p >= xml_.size()) return fail("unterminated start tag");
            if (xml_[p] == '>') {
                ++p;
                break;
            }
            if (xml_[p] == '/') {
                if (p + 1 >= xml_.size() || xml_[p + 1] != '>') return fail("bad start tag");
                p += 2;
                pending_end_ = true;
                break;
            }
            const std::size_t attr_end = name_end(p);
            if (attr_end == p || p == before) return fail("bad attribute");
            const std::string_view attr_name = xml_.substr(p, attr_end - p);
            p = attr_end;
            skip_space(p);
            if (p >= xml_.size() || xml_[p] != '=') return fail("attribute without value");
            ++p;
            skip_space(p);
            if (p >= xml_.size() || (xml_[p] != '"' && xml_[p] != '\'')) return fail("attribute value not quoted");
            const auto close = xml_.find(xml_[p], p + 1);
            if (close == std::string_view::npos) return fail("unterminated attribute value");
            if (attrs_.size() >= kMaxAttributes) return fail("too many attributes on one element");
            attrs_.push_back({attr_name, xml_.substr(p + 1, close - p - 1)});
            p = close + 1;
        }
        if (stack_.size() >= kMaxXmlDepth) return fail("elements nested too deeply");
        seen_root_ = true;
        stack_.push_back(name_);
        pos_ = p;
        return Event::Start;
    }

    Event end_tag() {
        std::size_t p = pos_ + 2;
        const std::size_t end = name_end(p);
        const std::string_view name = xml_.substr(p, end - p);
        p = end;
        skip_space(p);
        if (p >= xml_.size() || xml_[p] != '>') return fail("bad end tag");
        if (stack_.empty() || stack_.back() != name) return fail("end tag does not match start tag");
        name_ = name;
        stack_.pop_back();
        pos_ = p + 1;
        return Event::End;
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> stack_;
    std::vector<Attr> attrs_;
    std::string_view name_, text_;
    std::string error_;
    bool pending_end_ = false, seen_root_ = false;
};

struct Names {
    std::string office = "office", table = "table", text = "text";
    std::string o(std::string_view local) const { return office + ":" + std::string(local); }
    std::string t(std::string_view local) const { return table + ":" + std::string(local); }
    std::string x(std::string_view local) const { return text + ":" + std::string(local); }
};

Names names_of(const Scanner& root) {
    Names names;
    for (const auto& attr : root.attributes()) {
        if (!attr.name.starts_with("xmlns:")) continue;
        const std::string prefix(attr.name.substr(6));
        std::string uri;
        append_text(uri, attr.raw, true, true);
        if (uri == kOfficeNs) names.office = prefix;
        if (uri == kTableNs) names.table = prefix;
        if (uri == kTextNs) names.text = prefix;
    }
    return names;
}

std::uint32_t repeat_of(const Scanner& in, const std::string& attr_name) {
    const auto attr = in.attribute(attr_name);
    if (!attr) return 1;
    const std::string_view text = *attr;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint32_t>::max();
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

struct Reader {
    Scanner& in;
    Names n;
    std::string s_, c_, tab_, line_break_, span_skip1_, span_skip2_, annotation_, p_, h_;
    std::string office_prefix_, value_type_, cell_, covered_, column_repeat_, row_, row_repeat_, groups_[3];
    std::uint64_t decoded = 0;
    std::uint64_t kept = 0;
    std::string error;

    Reader(Scanner& scanner, Names names) : in(scanner), n(std::move(names)) {
        s_ = n.x("s");
        c_ = n.x("c");
        tab_ = n.x("tab");
        line_break_ = n.x("line-break");
        span_skip1_ = n.x("note-body");
        span_skip2_ = n.x("ruby-text");
        annotation_ = n.o("annotation");
        p_ = n.x("p");
        h_ = n.x("h");
        office_prefix_ = n.office + ":";
        value_type_ = n.o("value-type");
        cell_ = n.t("table-cell");
        covered_ = n.t("covered-table-cell");
        column_repeat_ = n.t("number-columns-repeated");
        row_ = n.t("table-row");
        row_repeat_ = n.t("number-rows-repeated");
        groups_[0] = n.t("table-header-rows");
        groups_[1] = n.t("table-rows");
        groups_[2] = n.t("table-row-group");
    }

    bool failed(std::string why) {
        error = std::move(why);
        return false;
    }

    bool keep(std::uint64_t bytes) {
        kept += bytes;
        if (kept > kMaxKeptBytes)
            return failed(fmt::format("the sheets take more memory than the limit of {} MiB", kMaxKeptBytes >> 20));
        return true;
    }
    // A paragraph being read counts too, with the copy its next growth makes.
    bool room_for(const std::string& text) { return kept + 2 * text.size() <= kMaxKeptBytes || keep(kMaxKeptBytes); }

    // Memory counted as allocated: the heap block of a string past its inline buffer, and what a
    // vector's growth added, each with the allocator's own overhead.
    static constexpr std::uint64_t kBlockOverhead = 16;
    static std::uint64_t heap_of(const std::string& s) {
        return s.capacity() < sizeof(std::string) ? 0 : s.capacity() + 1 + kBlockOverhead;
    }
    // Counted before the vector grows (it doubles, and copies from the old block to the new one),
    // so a growth past the limit never happens.
    template <class T>
    bool push(std::vector<T>& into, T item) {
        const std::size_t size = into.size(), capacity = into.capacity();
        if (size == capacity) {
            if (kept + 2 * size * sizeof(T) > kMaxKeptBytes) return keep(kMaxKeptBytes);
            if (!keep(std::max<std::size_t>(size, 1) * sizeof(T) + (size ? 0 : kBlockOverhead))) return false;
        }
        into.push_back(std::move(item));
        if (into.capacity() > std::max<std::size_t>(2 * capacity, 1))
            return keep((into.capacity() - std::max<std::size_t>(2 * capacity, 1)) * sizeof(T));
        return true;
    }

    // Reads the children of the element just started up to its end: on_child gets each child's
    // name and must consume that child; on_text is called for character data.
    template <class OnChild, class OnText>
    bool children(OnChild&& on_child, OnText&& on_text) {
        while (true) {
            switch (in.next()) {
                case Scanner::Event::Start:
                    if (!on_child(in.name())) return false;
                    break;
                case Scanner::Event::End:
                    return true;
                case Scanner::Event::Text:
                    if (!on_text(false)) return false;
                    break;
                case Scanner::Event::Cdata:
                    if (!on_text(true)) return false;
                    break;
                case Scanner::Event::Error:
                    return failed(in.error());
                case Scanner::Event::Eof:
                    return failed("content.xml ends inside an element");
            }
        }
    }
    template <class OnChild>
    bool children(OnChild&& on_child) {
        return children(on_child, [](bool) { return true; });
    }
    bool skip() {
        return children([&](std::string_view) { return skip(); });
    }

    // Character data is taken as written, white space included: LibreOffice writes runs of
    // spaces in cells literally and reads them back that way, so collapsing them here would
    // change scripts it saved. text:s, text:tab and text:line-break add their characters.
    bool add(std::string& out, std::uint64_t count, char c) {
        decoded += count;
        if (decoded > kMaxDecodedText) return failed("cell text exceeds the size limit");
        out.append(static_cast<std::size_t>(count), c);
        return room_for(out);
    }

    bool walk(std::string& out, int depth) {
        if (depth > kMaxDepth) return failed("text nested too deeply");
        return children(
            [&](std::string_view name) {
                if (name == s_) {
                    std::uint64_t c = 1;
                    if (const auto count = in.attribute(c_)) {
                        const std::string_view v = *count;
                        std::uint64_t parsed = 0;
                        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
                        if (ec == std::errc::result_out_of_range) parsed = kMaxDecodedText + 1;
                        if (ec != std::errc::invalid_argument && end == v.data() + v.size() && parsed > 0) c = parsed;
                    }
                    return add(out, c, ' ') && skip();
                }
                if (name == tab_) return add(out, 1, '\t') && skip();
                if (name == line_break_) return add(out, 1, '\n') && skip();
                if (name == span_skip1_ || name == span_skip2_ || name == annotation_) return skip();
                return walk(out, depth + 1);
            },
            [&](bool cdata) {
                const std::size_t before = out.size();
                append_text(out, in.raw_text(), !cdata, false);
                decoded += out.size() - before;
                if (decoded > kMaxDecodedText) return failed("cell text exceeds the size limit");
                return room_for(out);
            });
    }

    bool read_cell(Cell& cell) {
        for (const auto& attr : in.attributes()) {
            if (!attr.name.starts_with(office_prefix_)) continue;
            // Repeated attributes are not refused: the first one counts, and a rewrite must not
            // repeat it.
            const std::string_view local = attr.name.substr(office_prefix_.size());
            std::string value;
            append_text(value, attr.raw, true, true);
            if (attr.name == value_type_) {
                if (cell.value_type.empty()) cell.value_type = std::move(value);
            } else if (std::none_of(cell.values.begin(), cell.values.end(),
                                    [&](const auto& v) { return v.first == local; })) {
                std::pair<std::string, std::string> added(std::string(local), std::move(value));
                if (!keep(heap_of(added.first) + heap_of(added.second)) || !push(cell.values, std::move(added)))
                    return false;
            }
        }
        if (!keep(heap_of(cell.value_type))) return false;
        return children([&](std::string_view name) {
            if (name != p_ && name != h_) return skip();
            std::string para;
            return walk(para, 0) && keep(heap_of(para)) && push(cell.paragraphs, std::move(para));
        });
    }

    bool read_row(Row& row) {
        std::uint64_t columns = 0;
        const bool read = children([&](std::string_view name) {
            if ((name != cell_ && name != covered_) || columns >= kMaxColumns) return skip();
            CellRun run;
            run.repeat = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(repeat_of(in, column_repeat_), kMaxColumns - columns));
            columns += run.repeat;
            return read_cell(run.cell) && push(row.cells, std::move(run));
        });
        // A row is complete: give back what the vector's growth left unused.
        const std::size_t grown = row.cells.capacity();
        row.cells.shrink_to_fit();
        kept -= (grown - row.cells.capacity()) * sizeof(CellRun);
        return read;
    }

    bool read_rows(Sheet& sheet, std::uint64_t& rows, int depth) {
        if (depth > kMaxDepth) return failed("row groups nested too deeply");
        return children([&](std::string_view name) {
            if (rows >= kMaxRows) return skip();
            if (name == row_) {
                RowRun run;
                run.repeat =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(repeat_of(in, row_repeat_), kMaxRows - rows));
                rows += run.repeat;
                return read_row(run.row) && push(sheet.rows, std::move(run));
            }
            if (std::find(std::begin(groups_), std::end(groups_), name) != std::end(groups_))
                return read_rows(sheet, rows, depth + 1);
            return skip();
        });
    }
};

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

std::expected<Workbook, std::string> parse_stream(std::string_view xml) {
    Scanner in(xml);
    auto event = in.next();
    while (event == Scanner::Event::Text || event == Scanner::Event::Cdata) event = in.next();
    if (event != Scanner::Event::Start) return std::unexpected(in.error());
    Reader reader(in, names_of(in));
    const std::string body = reader.n.o("body"), spreadsheet = reader.n.o("spreadsheet");
    const std::string table = reader.n.t("table"), name_attr = reader.n.t("name");
    const bool is_document = in.name() == reader.n.o("document-content");
    bool seen_body = false, seen_spreadsheet = false;
    Workbook workbook;
    const auto read_table = [&](std::string_view name) {
        if (name != table) return reader.skip();
        Sheet sheet;
        sheet.name = in.attribute(name_attr).value_or("");
        std::uint64_t rows = 0;
        return reader.keep(Reader::heap_of(sheet.name)) && reader.read_rows(sheet, rows, 0) &&
               reader.push(workbook.sheets, std::move(sheet));
    };
    const auto read_body = [&](std::string_view name) {
        if (name != spreadsheet || seen_spreadsheet) return reader.skip();
        seen_spreadsheet = true;
        return reader.children(read_table);
    };
    const bool read = is_document ? reader.children([&](std::string_view name) {
        if (name != body || seen_body) return reader.skip();
        seen_body = true;
        return reader.children(read_body);
    })
                                  : reader.skip();
    if (!read) return std::unexpected(reader.error);
    // What follows the root must still be well-formed.
    while ((event = in.next()) != Scanner::Event::Eof)
        if (event == Scanner::Event::Error) return std::unexpected(in.error());
    if (!seen_spreadsheet) return std::unexpected(std::string("content.xml holds no spreadsheet"));
    return workbook;
}

}  // namespace

std::expected<Workbook, std::string> parse_content_xml(std::string_view xml) { return parse_stream(xml); }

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
    return parse_stream(xml);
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
