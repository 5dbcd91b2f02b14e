// Reading content.xml: one streaming pass of expat that keeps only the sheets (no tree), fed a
// piece at a time as the archive inflates it, with what the sheets take in memory counted as
// they are read.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <vector>

#include "project/ods.h"
#include "project/ods_content.h"
#include "project/text_util.h"
#include "project/xml_parser.h"

namespace nv::project::ods {
namespace {

// What the sheets (runs, cells, paragraphs, values) may take in memory, counted as they are read:
// a small archive of millions of tiny cells is refused long before it could fill the memory. The
// largest project the program writes (100,000 cues) keeps about 100 MiB, most of it the cells' own
// structure rather than their text; with at most kMaxKeptRows rows with content a sheet and
// kMaxWrittenContentBytes of text, anything the program writes fits.
constexpr std::uint64_t kMaxKeptBytes = 224ull << 20;
// Nesting of text spans and of row groups; real files use two or three.
constexpr int kMaxDepth = 64;

enum class Frame : std::uint8_t { Root, Body, Spreadsheet, Table, RowGroup, Row, Cell, Paragraph, Span };

class ContentReader {
public:
    explicit ContentReader(std::span<const std::string_view> only) : only_(only) {
        parser_.set_owner(this);
        parser_.set_element_handlers(on_start, on_end);
        XML_SetCharacterDataHandler(parser_.get(), on_text);
    }

    std::expected<void, std::string> feed(std::string_view bytes, bool last) {
        auto fed = parser_.feed(bytes, last);
        if (!fed && !refusal_.empty()) return std::unexpected(refusal_);
        if (!fed) return std::unexpected("content.xml " + fed.error());  // "content.xml 3:14: ..."
        if (last && !seen_spreadsheet_) return std::unexpected(std::string("content.xml holds no spreadsheet"));
        return {};
    }

    Workbook take() { return std::move(workbook_); }

private:
    static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& self = xml::Parser::owner_of<ContentReader>(data);
        if (!self.parser_.failed()) self.start(xml::split_name(name), attrs);
    }
    static void on_end(void* data, const XML_Char*) {
        auto& self = xml::Parser::owner_of<ContentReader>(data);
        if (!self.parser_.failed()) self.end();
    }
    static void on_text(void* data, const XML_Char* text, int len) {
        auto& self = xml::Parser::owner_of<ContentReader>(data);
        if (!self.parser_.failed()) self.text(std::string_view(text, static_cast<std::size_t>(len)));
    }

    void fail(std::string why) { parser_.fail(std::move(why)); }

    bool keep(std::uint64_t bytes) {
        kept_ += bytes;
        if (kept_ <= kMaxKeptBytes) return true;
        fail(fmt::format("the sheets take more memory than the limit of {} MiB", kMaxKeptBytes >> 20));
        return false;
    }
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
            if (kept_ + 2 * size * sizeof(T) > kMaxKeptBytes) return keep(kMaxKeptBytes);
            if (!keep(std::max<std::size_t>(size, 1) * sizeof(T) + (size ? 0 : kBlockOverhead))) return false;
        }
        into.push_back(std::move(item));
        if (into.capacity() > std::max<std::size_t>(2 * capacity, 1))
            return keep((into.capacity() - std::max<std::size_t>(2 * capacity, 1)) * sizeof(T));
        return true;
    }

    // Every sheet, or the sheets of the names asked for; a second sheet of one name is refused.
    bool wanted(const std::string& name) {
        if (only_.empty()) {
            std::string folded = sheet_name_key(name);
            if (!keep(heap_of(folded) + kNameNodeBytes)) return false;
            if (names_.contains(folded)) return refuse(folded);
            names_.insert(std::move(folded));
            return true;
        }
        const auto asked =
            std::find_if(only_.begin(), only_.end(), [&](std::string_view o) { return same_sheet_name(o, name); });
        if (asked == only_.end()) return false;
        if (workbook_.find(*asked)) return refuse(*asked);
        return true;
    }
    // The node of a name in the set of names seen.
    static constexpr std::uint64_t kNameNodeBytes = sizeof(std::string) + 48;
    bool refuse(std::string_view name) {
        refusal_ = two_sheets_text(name);
        fail(refusal_);
        return false;
    }

    // A cell's text, its paragraphs and LFs between them, is one field of the import.
    bool count_text(std::uint64_t bytes) {
        cell_text_ += bytes;
        const std::uint64_t limit = max_cell_text_bytes(sheet_.name);
        if (cell_text_ <= limit) return true;
        fail(fmt::format("sheet \"{}\", row {}: a cell's text is longer than the limit of {} bytes", sheet_.name,
                         rows_ + 1, limit));
        return false;
    }
    // The paragraph's next growth copies it: count it twice while it is read.
    bool room_for(std::uint64_t more) {
        if (kept_ + 2 * (paragraph_.size() + more) <= kMaxKeptBytes) return true;
        return keep(kMaxKeptBytes);
    }
    void add_text(std::string_view text) {
        if (count_text(text.size()) && room_for(text.size())) paragraph_.append(text);
    }
    void add_chars(std::uint64_t count, char c) {
        if (count_text(count) && room_for(count)) paragraph_.append(static_cast<std::size_t>(count), c);
    }

    void skip() { ++skipping_; }
    void enter(Frame frame) {
        if ((frame == Frame::Span || frame == Frame::RowGroup) && ++nesting_ > kMaxDepth)
            return fail(frame == Frame::Span ? "text nested too deeply" : "row groups nested too deeply");
        stack_.push_back(frame);
    }

    void start_cell(const XML_Char** attrs) {
        cell_ = CellRun{};
        cell_text_ = 0;
        for (std::size_t i = 0; attrs[i]; i += 2) {
            const auto name = xml::split_name(attrs[i]);
            const std::string_view value = attrs[i + 1];
            if (name.is(kTableNs, "number-columns-repeated")) {
                cell_.repeat =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(repeat_count(value), kMaxColumns - columns_));
            } else if (name.uri == kOfficeNs) {
                if (value.size() > max_cell_text_bytes(sheet_.name))
                    return fail(fmt::format("sheet \"{}\", row {}: a cell's value is longer than the limit of {} bytes",
                                            sheet_.name, rows_ + 1, max_cell_text_bytes(sheet_.name)));
                if (name.local == "value-type") {
                    cell_.cell.value_type = value;
                    if (!keep(heap_of(cell_.cell.value_type))) return;
                } else {
                    std::pair<std::string, std::string> added(std::string(name.local), std::string(value));
                    if (!keep(heap_of(added.first) + heap_of(added.second)) ||
                        !push(cell_.cell.values, std::move(added)))
                        return;
                }
            }
        }
        columns_ += cell_.repeat;
        enter(Frame::Cell);
    }

    void start(xml::Name name, const XML_Char** attrs) {
        if (skipping_) return skip();
        const Frame* top = stack_.empty() ? nullptr : &stack_.back();
        if (!top) {
            if (!name.is(kOfficeNs, "document-content")) return skip();
            return enter(Frame::Root);
        }
        switch (*top) {
            case Frame::Root:
                if (!name.is(kOfficeNs, "body") || seen_body_) return skip();
                seen_body_ = true;
                return enter(Frame::Body);
            case Frame::Body:
                if (!name.is(kOfficeNs, "spreadsheet") || seen_spreadsheet_) return skip();
                seen_spreadsheet_ = true;
                return enter(Frame::Spreadsheet);
            case Frame::Spreadsheet: {
                if (!name.is(kTableNs, "table")) return skip();
                std::string sheet_name;
                for (std::size_t i = 0; attrs[i]; i += 2)
                    if (xml::split_name(attrs[i]).is(kTableNs, "name")) sheet_name = attrs[i + 1];
                if (!wanted(sheet_name)) {
                    if (!parser_.failed()) skip();
                    return;
                }
                sheet_ = Sheet{std::move(sheet_name), {}};
                rows_ = content_rows_ = 0;
                if (!keep(heap_of(sheet_.name))) return;
                return enter(Frame::Table);
            }
            case Frame::Table:
            case Frame::RowGroup:
                if (rows_ >= kMaxRows) return skip();
                if (name.is(kTableNs, "table-row")) {
                    row_ = RowRun{};
                    for (std::size_t i = 0; attrs[i]; i += 2)
                        if (xml::split_name(attrs[i]).is(kTableNs, "number-rows-repeated"))
                            row_.repeat = repeat_count(attrs[i + 1]);
                    row_.repeat = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_.repeat, kMaxRows - rows_));
                    columns_ = 0;
                    kept_at_row_ = kept_;
                    return enter(Frame::Row);
                }
                if (name.uri == kTableNs && (name.local == "table-header-rows" || name.local == "table-rows" ||
                                             name.local == "table-row-group"))
                    return enter(Frame::RowGroup);
                return skip();
            case Frame::Row:
                if (columns_ >= kMaxColumns ||
                    !(name.is(kTableNs, "table-cell") || name.is(kTableNs, "covered-table-cell")))
                    return skip();
                return start_cell(attrs);
            case Frame::Cell:
                if (!name.is(kTextNs, "p") && !name.is(kTextNs, "h")) return skip();
                // Paragraphs after the first are joined to it by an LF.
                if (!cell_.cell.paragraphs.empty() && !count_text(1)) return;
                paragraph_.clear();
                return enter(Frame::Paragraph);
            case Frame::Paragraph:
            case Frame::Span:
                return start_in_paragraph(name, attrs);
        }
    }

    // Character data is taken as written, white space included: LibreOffice writes runs of
    // spaces in cells literally and reads them back that way, so collapsing them here would
    // change scripts it saved. text:s, text:tab and text:line-break add their characters.
    void start_in_paragraph(xml::Name name, const XML_Char** attrs) {
        if (name.is(kTextNs, "s")) {
            std::uint64_t count = 1;
            for (std::size_t i = 0; attrs[i]; i += 2) {
                if (!xml::split_name(attrs[i]).is(kTextNs, "c")) continue;
                const std::string_view v = attrs[i + 1];
                std::uint64_t parsed = 0;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
                if (ec == std::errc::result_out_of_range) parsed = max_cell_text_bytes(sheet_.name) + 1;
                if (ec != std::errc::invalid_argument && end == v.data() + v.size() && parsed > 0) count = parsed;
            }
            add_chars(count, ' ');
            return skip();
        }
        if (name.is(kTextNs, "tab") || name.is(kTextNs, "line-break")) {
            add_chars(1, name.local == "tab" ? '\t' : '\n');
            return skip();
        }
        if (name.is(kTextNs, "note-body") || name.is(kTextNs, "ruby-text") || name.is(kOfficeNs, "annotation"))
            return skip();
        enter(Frame::Span);
    }

    void text(std::string_view text) {
        if (skipping_ || stack_.empty()) return;
        if (stack_.back() == Frame::Paragraph || stack_.back() == Frame::Span) add_text(text);
    }

    void end() {
        if (skipping_) {
            --skipping_;
            return;
        }
        const Frame frame = stack_.back();
        stack_.pop_back();
        switch (frame) {
            case Frame::Span:
            case Frame::RowGroup:
                --nesting_;
                return;
            case Frame::Paragraph: {
                std::string paragraph = std::move(paragraph_);
                paragraph_ = std::string();
                paragraph.shrink_to_fit();
                if (keep(heap_of(paragraph))) push(cell_.cell.paragraphs, std::move(paragraph));
                return;
            }
            case Frame::Cell:
                push(row_.row.cells, std::move(cell_));
                return;
            case Frame::Row: {
                rows_ += row_.repeat;
                if (row_.row.has_content()) {
                    if (content_rows_ >= kMaxKeptRows) {
                        // Past the rows with content a sheet keeps: the row is let go, and the sheet says so.
                        sheet_.rows_cut = true;
                        row_ = RowRun{};
                        kept_ = kept_at_row_;
                        return;
                    }
                    content_rows_ += row_.repeat;
                }
                // A row is complete: give back what the vector's growth left unused.
                const std::size_t grown = row_.row.cells.capacity();
                row_.row.cells.shrink_to_fit();
                kept_ -= (grown - row_.row.cells.capacity()) * sizeof(CellRun);
                push(sheet_.rows, std::move(row_));
                return;
            }
            case Frame::Table:
                push(workbook_.sheets, std::move(sheet_));
                return;
            default:
                return;
        }
    }

    xml::Parser parser_;
    std::span<const std::string_view> only_;
    std::set<std::string> names_;  // every sheet's, folded, when all are read
    std::string refusal_;
    Workbook workbook_;
    Sheet sheet_;
    RowRun row_;
    CellRun cell_;
    std::string paragraph_;
    std::vector<Frame> stack_;
    std::uint64_t skipping_ = 0;  // depth inside an element passed over
    int nesting_ = 0;
    std::uint64_t rows_ = 0, columns_ = 0, cell_text_ = 0, kept_ = 0, kept_at_row_ = 0, content_rows_ = 0;
    bool seen_body_ = false, seen_spreadsheet_ = false;
};

}  // namespace

std::expected<Workbook, std::string> read_content(const ContentSource& source, std::span<const std::string_view> only) {
    ContentReader reader(only);
    std::expected<void, std::string> fed;
    const auto read = source([&](std::string_view piece) {
        fed = reader.feed(piece, false);
        return fed.has_value();
    });
    if (!read) return std::unexpected(read.error());
    if (!fed) return std::unexpected(fed.error());
    if (auto done = reader.feed({}, true); !done) return std::unexpected(done.error());
    return reader.take();
}

std::expected<Workbook, std::string> parse_content_xml(std::string_view xml) {
    return read_content([&](const ContentSink& sink) -> std::expected<void, std::string> {
        sink(xml);
        return {};
    });
}

}  // namespace nv::project::ods
