// Two streamed passes over the existing content.xml: the first finds where each sheet's XML
// starts and ends (expat's byte positions) and what was formatted in the sheets we replace; the
// second copies the original bytes around those sheets and writes ours after the last sheet.
// libzip then replaces content.xml alone in a copy of the archive.
#include "project/ods_rewrite.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>

#include "project/ods_archive.h"
#include "project/ods_content.h"
#include "project/xml_parser.h"

namespace nv::project::ods {
namespace {

// Formatting kept per replaced sheet; past these it is let go (the cells' values never are).
constexpr std::size_t kMaxKeptColumns = 1024;
constexpr std::size_t kMaxKeptCellStyles = 1'000'000;
constexpr std::uint64_t kMaxStyledColumns = 1024;

struct Span {
    std::uint64_t begin = 0, end = 0;
};

// Where things are in the existing content.xml.
struct Layout {
    std::vector<Span> removed;  // the sheets replaced, in order
    std::uint64_t insert_at = 0;
    // An empty <office:spreadsheet/>: written out as a start and an end tag around our sheets.
    std::optional<std::string> empty_spreadsheet;
    // Whether our sheets need namespace declarations of their own: not when the prefixes we
    // write are bound to our namespaces where they go, as in a file we wrote.
    bool declare = true;
    std::map<std::string, SheetFormat> formats;
    // Our sheets' names as the file spells them, by our names.
    std::map<std::string, std::string> names;
};

class LayoutScan {
public:
    LayoutScan(const std::vector<NewSheet>& sheets) : sheets_(sheets) {
        parser_.set_owner(this);
        parser_.set_element_handlers(on_start, on_end);
        XML_SetNamespaceDeclHandler(parser_.get(), on_prefix, on_prefix_end);
    }

    std::expected<Layout, RewriteError> run(const ContentSource& source) {
        std::expected<void, std::string> fed;
        const auto read = source([&](std::string_view piece) {
            fed = parser_.feed(piece, false);
            return fed.has_value();
        });
        if (!refusal_.empty()) return std::unexpected(RewriteError{false, refusal_});
        const auto unreadable = [](std::string why) { return std::unexpected(RewriteError{true, std::move(why)}); };
        if (!read) return unreadable(read.error());
        if (!fed) return unreadable("content.xml " + fed.error());
        if (auto done = parser_.feed({}, true); !done) return unreadable("content.xml " + done.error());
        if (!spreadsheet_seen_) return unreadable("content.xml holds no spreadsheet");
        layout_.insert_at = last_table_end_ ? *last_table_end_ : after_tables_ ? *after_tables_ : spreadsheet_end_;
        return std::move(layout_);
    }

private:
    enum class In : std::uint8_t { Table, ColumnGroup, RowGroup, Row, Cell, Other };

    static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (!self.parser_.failed()) self.start(xml::split_name(name), attrs);
    }
    static void on_end(void* data, const XML_Char*) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (!self.parser_.failed()) self.end();
    }
    // Declarations come before the start of their element and end after its end.
    static void on_prefix(void* data, const XML_Char* prefix, const XML_Char* uri) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (self.depth_ < 3) self.prefixes_.push_back({self.depth_ + 1, prefix ? prefix : "", uri ? uri : ""});
    }
    static void on_prefix_end(void* data, const XML_Char*) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (!self.prefixes_.empty() && self.prefixes_.back().depth > self.depth_) self.prefixes_.pop_back();
    }
    bool bound(std::string_view prefix, std::string_view uri) const {
        for (auto it = prefixes_.rbegin(); it != prefixes_.rend(); ++it)
            if (it->prefix == prefix) return it->uri == uri;
        return false;
    }

    static std::string_view attribute(const XML_Char** attrs, std::string_view uri, std::string_view local) {
        for (std::size_t i = 0; attrs[i]; i += 2)
            if (xml::split_name(attrs[i]).is(uri, local)) return attrs[i + 1];
        return {};
    }

    // The sheet of ours a table of the file is, matched as LibreOffice matches names.
    const NewSheet* ours(std::string_view name) const {
        const auto it = std::find_if(sheets_.begin(), sheets_.end(),
                                     [&](const NewSheet& s) { return same_sheet_name(s.name, name); });
        return it == sheets_.end() ? nullptr : &*it;
    }

    void start(xml::Name name, const XML_Char** attrs) {
        ++depth_;
        if (format_) return start_in_table(name, attrs);
        // The path the reader takes: the first body of the root, its first spreadsheet.
        if (depth_ == 1) {
            in_path_ = name.is(kOfficeNs, "document-content");
        } else if (depth_ == 2 && in_path_ && !body_seen_ && name.is(kOfficeNs, "body")) {
            body_seen_ = in_body_ = true;
        } else if (depth_ == 3 && in_body_ && !spreadsheet_seen_ && name.is(kOfficeNs, "spreadsheet")) {
            spreadsheet_seen_ = in_spreadsheet_ = true;
            layout_.declare = !(bound("office", kOfficeNs) && bound("table", kTableNs) && bound("text", kTextNs));
            spreadsheet_begin_ = parser_.byte_index();
            spreadsheet_tag_ = parser_.event_bytes();
        } else if (depth_ == 4 && in_spreadsheet_) {
            if (name.is(kTableNs, "table")) {
                table_begin_ = parser_.byte_index();
                table_tag_ = static_cast<std::uint64_t>(parser_.byte_count());
                std::string sheet(attribute(attrs, kTableNs, "name"));
                if (const NewSheet* own = ours(sheet)) {
                    // Replacing the first and leaving the other would read back the wrong one.
                    if (layout_.formats.contains(own->name)) {
                        refusal_ = two_sheets_text(own->name);
                        return parser_.fail(refusal_);
                    }
                    layout_.names[own->name] = sheet;
                    format_ = &layout_.formats[own->name];
                    format_->table_style = attribute(attrs, kTableNs, "style-name");
                    stack_.assign(1, In::Table);
                    row_ = 0;
                }
            } else if (!last_table_end_ && !after_tables_ && name.uri == kTableNs &&
                       (name.local == "named-expressions" || name.local == "database-ranges" ||
                        name.local == "data-pilot-tables" || name.local == "consolidation" ||
                        name.local == "dde-links")) {
                after_tables_ = parser_.byte_index();
            }
        }
    }

    void end() {
        if (format_ && depth_ > 4) end_in_table();
        if (depth_ == 4 && in_spreadsheet_ && (format_ || table_tag_)) {
            // An empty-element tag has no end tag of its own: the element ends with its start tag.
            const std::uint64_t count = static_cast<std::uint64_t>(parser_.byte_count());
            const std::uint64_t end = count ? parser_.byte_index() + count : table_begin_ + table_tag_;
            if (format_) layout_.removed.push_back(Span{table_begin_, end});
            last_table_end_ = end;
            format_ = nullptr;
            table_tag_ = 0;
        } else if (depth_ == 3 && in_spreadsheet_) {
            in_spreadsheet_ = false;
            if (parser_.byte_count() == 0) {
                if (spreadsheet_tag_.empty() || !spreadsheet_tag_.ends_with("/>"))
                    return parser_.fail("the spreadsheet element's tag could not be read");
                layout_.empty_spreadsheet = spreadsheet_tag_;
                layout_.removed.push_back(Span{spreadsheet_begin_, spreadsheet_begin_ + spreadsheet_tag_.size()});
                spreadsheet_end_ = spreadsheet_begin_;
            } else {
                spreadsheet_end_ = parser_.byte_index();
            }
        } else if (depth_ == 2) {
            in_body_ = false;
        }
        --depth_;
    }

    // Inside a sheet we replace: its columns, and the styles of its rows and cells by position.
    void start_in_table(xml::Name name, const XML_Char** attrs) {
        const In top = stack_.back();
        In next = In::Other;
        if (name.uri == kTableNs && (top == In::Table || top == In::ColumnGroup || top == In::RowGroup)) {
            if (name.local == "table-column" && top != In::RowGroup) {
                if (format_->columns.size() < kMaxKeptColumns) {
                    auto& column = format_->columns.emplace_back();
                    for (std::size_t i = 0; attrs[i]; i += 2) {
                        const auto attr = xml::split_name(attrs[i]);
                        if (attr.uri == kTableNs) column.emplace_back(attr.local, attrs[i + 1]);
                    }
                }
            } else if ((name.local == "table-columns" || name.local == "table-header-columns" ||
                        name.local == "table-column-group") &&
                       top != In::RowGroup) {
                next = In::ColumnGroup;
            } else if (name.local == "table-rows" || name.local == "table-header-rows" ||
                       name.local == "table-row-group") {
                if (top != In::ColumnGroup) next = In::RowGroup;
            } else if (name.local == "table-row" && top != In::ColumnGroup) {
                next = In::Row;
                start_row(attrs);
            }
        } else if (top == In::Row && name.uri == kTableNs &&
                   (name.local == "table-cell" || name.local == "covered-table-cell")) {
            next = In::Cell;
            start_cell(attrs);
        }
        stack_.push_back(next);
    }

    void end_in_table() {
        if (stack_.back() == In::Row) row_ += row_repeat_;
        stack_.pop_back();
    }

    void start_row(const XML_Char** attrs) {
        row_repeat_ = repeat_count(attribute(attrs, kTableNs, "number-rows-repeated"));
        column_ = 0;
        if (row_ >= kMaxKeptRows) return;
        SheetFormat::Run run;
        run.row = row_;
        run.count = std::min(row_repeat_, kMaxKeptRows - row_);
        run.style = attribute(attrs, kTableNs, "style-name");
        format_->rows.push_back(std::move(run));
    }

    void start_cell(const XML_Char** attrs) {
        const std::uint64_t repeat = repeat_count(attribute(attrs, kTableNs, "number-columns-repeated"));
        const std::string_view style = attribute(attrs, kTableNs, "style-name");
        if (!style.empty() && row_ < kMaxKeptRows && column_ < kMaxStyledColumns &&
            format_->cells.size() < kMaxKeptCellStyles) {
            SheetFormat::Run run;
            run.row = row_;
            run.column = column_;
            run.count = std::min(repeat, kMaxStyledColumns - column_);
            run.style = style;
            format_->cells.push_back(std::move(run));
        }
        column_ = std::min(column_ + repeat, std::numeric_limits<std::uint64_t>::max() / 2);
    }

    xml::Parser parser_;
    const std::vector<NewSheet>& sheets_;
    Layout layout_;
    std::string refusal_;
    std::uint64_t depth_ = 0;
    bool in_path_ = false, body_seen_ = false, in_body_ = false, spreadsheet_seen_ = false, in_spreadsheet_ = false;
    std::uint64_t spreadsheet_begin_ = 0, spreadsheet_end_ = 0;
    std::string spreadsheet_tag_;
    std::uint64_t table_begin_ = 0, table_tag_ = 0;
    std::optional<std::uint64_t> last_table_end_, after_tables_;
    SheetFormat* format_ = nullptr;
    std::vector<In> stack_;
    struct Prefix {
        std::uint64_t depth;
        std::string prefix, uri;
    };
    std::vector<Prefix> prefixes_;  // declared on the elements around the sheets
    std::uint64_t row_ = 0, row_repeat_ = 1, column_ = 0;
};

// The original bytes with the replaced sheets left out and `insert` written at its place.
class Splice {
public:
    Splice(const Layout& layout, std::string& out, std::function<std::expected<void, std::string>()> insert)
        : layout_(layout), out_(out), insert_(std::move(insert)) {}

    std::expected<void, std::string> run(const ContentSource& source) {
        std::expected<void, std::string> result;
        const auto read = source([&](std::string_view piece) {
            result = take(piece);
            return result.has_value();
        });
        if (!read) return read;
        if (!result) return result;
        if (!inserted_) return place();
        return {};
    }

private:
    std::expected<void, std::string> place() {
        inserted_ = true;
        return insert_();
    }

    std::expected<void, std::string> take(std::string_view piece) {
        const std::uint64_t start = at_, stop = at_ + piece.size();
        while (at_ < stop) {
            if (!inserted_ && at_ == layout_.insert_at)
                if (auto placed = place(); !placed) return placed;
            while (next_ < layout_.removed.size() && layout_.removed[next_].end <= at_) ++next_;
            const Span* span = next_ < layout_.removed.size() ? &layout_.removed[next_] : nullptr;
            if (span && at_ >= span->begin) {
                at_ = std::min(span->end, stop);
                continue;
            }
            std::uint64_t until = stop;
            if (span) until = std::min(until, span->begin);
            if (!inserted_ && layout_.insert_at > at_) until = std::min(until, layout_.insert_at);
            out_.append(piece.substr(at_ - start, until - at_));
            at_ = until;
            if (out_.size() > kMaxWrittenContentBytes) return too_large();
        }
        return {};
    }

    static std::unexpected<std::string> too_large() {
        return std::unexpected(
            fmt::format("content.xml would be larger than the limit of {} bytes a workbook is written with",
                        kMaxWrittenContentBytes));
    }

    const Layout& layout_;
    std::string& out_;
    std::function<std::expected<void, std::string>()> insert_;
    std::uint64_t at_ = 0;
    std::size_t next_ = 0;
    bool inserted_ = false;
};

// The start tag's name as written, for the end tag of an empty spreadsheet element.
std::string tag_name(std::string_view tag) {
    tag.remove_prefix(1);
    const auto end = tag.find_first_of(" \t\r\n/>");
    return std::string(tag.substr(0, end));
}

}  // namespace

std::expected<std::string, RewriteError> rewrite_workbook(std::string_view base, const std::vector<NewSheet>& sheets) {
    std::string fresh;
    if (base.empty()) {
        auto empty = write_workbook(Workbook{});
        if (!empty) return std::unexpected(RewriteError{false, empty.error()});
        fresh = std::move(*empty);
        base = fresh;
    }
    auto archive = open_archive(base);
    if (!archive) return std::unexpected(RewriteError{true, archive.error()});
    const auto source = content_of(archive->get());
    auto layout = LayoutScan(sheets).run(source);
    if (!layout) return std::unexpected(layout.error());

    std::string content;
    // Our sheets usually take about what they took before: one block, not a doubling copy of it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive->get(), "content.xml", 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(stat.size, kMaxWrittenContentBytes)) + 4096);
    const auto insert = [&]() -> std::expected<void, std::string> {
        // An empty spreadsheet element is left out and written again as a start and an end tag.
        const std::string_view empty_tag =
            layout->empty_spreadsheet ? std::string_view(*layout->empty_spreadsheet) : std::string_view();
        if (!empty_tag.empty()) (content += empty_tag.substr(0, empty_tag.size() - 2)) += '>';
        const auto too_large = [] {
            return std::unexpected(
                fmt::format("content.xml would be larger than the limit of {} bytes a workbook is written with",
                            kMaxWrittenContentBytes));
        };
        for (const auto& sheet : sheets) {
            const auto format = layout->formats.find(sheet.name);
            // A sheet of ours keeps its name as the file spells it ("Setlist"): one name, as before.
            const auto spelled = layout->names.find(sheet.name);
            SheetWriter writer(content, spelled == layout->names.end() ? sheet.name : spelled->second,
                               format == layout->formats.end() ? nullptr : &format->second, layout->declare);
            if (sheet.parts) {
                Sheet part;
                while (sheet.parts(part)) {
                    if (auto added = writer.add(part); !added) return added;
                    if (content.size() > kMaxWrittenContentBytes) return too_large();
                    part.rows.clear();
                }
            } else if (auto added = writer.add(sheet.make()); !added) {
                return added;
            }
            writer.finish();
            if (content.size() > kMaxWrittenContentBytes) return too_large();
        }
        if (!empty_tag.empty()) content += "</" + tag_name(empty_tag) + ">";
        return {};
    };
    if (auto spliced = Splice(*layout, content, insert).run(source); !spliced)
        return std::unexpected(RewriteError{false, spliced.error()});
    archive->reset();

    auto written = edit_archive(base, [&](zip_t* out) -> std::expected<void, std::string> {
        const zip_int64_t index = zip_name_locate(out, "content.xml", 0);
        if (index < 0) return std::unexpected(std::string("content.xml is missing"));
        zip_source_t* data = zip_source_buffer(out, content.data(), content.size(), 0);
        if (!data) return std::unexpected(std::string(zip_strerror(out)));
        if (zip_file_replace(out, static_cast<zip_uint64_t>(index), data, ZIP_FL_ENC_UTF_8) != 0) {
            zip_source_free(data);
            return std::unexpected(std::string(zip_strerror(out)));
        }
        if (zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            return std::unexpected(std::string(zip_strerror(out)));
        return {};
    });
    if (!written) return std::unexpected(RewriteError{false, written.error()});
    return std::move(*written);
}

}  // namespace nv::project::ods
