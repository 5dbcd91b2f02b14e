// Two streamed passes over the existing content.xml: the first finds where each sheet's XML
// starts and ends (expat's byte positions) and, in the sheets we replace, each row's key and
// formatting and where the XML a person added lies; the second copies the original bytes around
// those sheets, takes the XML to keep from the sheets as it passes, and writes ours after the last
// sheet. libzip then replaces content.xml alone in a copy of the archive.
#include "project/ods_rewrite.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "core/log.h"
#include "project/ods_archive.h"
#include "project/ods_content.h"
#include "project/ods_rewrite_memo.h"
#include "project/xml_parser.h"

namespace nv::project::ods {
namespace {

// What is kept of the sheets replaced, beyond their values: the rows' keys and formatting, and
// the raw XML of what a person added. Past these it is let go, with a log line.
constexpr std::uint64_t kMaxKeptBytes = 64ull << 20;
constexpr std::size_t kMaxKeptCells = 1'000'000;
constexpr std::size_t kMaxDeclarations = 64;
constexpr std::uint32_t kPending = KeptSheet::kNone - 1;  // a row without key of ours, kept whole

constexpr std::string_view kCalcextNs = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

struct Span {
    std::uint64_t begin = 0, end = 0;
};

// Where things are in the existing content.xml.
struct Layout {
    std::vector<Span> removed;  // the sheets replaced, in order
    std::uint64_t insert_at = 0;
    // The namespaces our sheets use that the document does not bind, declared where the root
    // element's start tag ends.
    std::string declarations;
    std::uint64_t declare_at = 0;
    // An empty <office:spreadsheet/>: written out as a start and an end tag around our sheets.
    std::optional<std::string> empty_spreadsheet;
    Prefixes prefixes;
    std::map<std::string, KeptSheet> kept;
    // Our sheets' names as the file spells them, by our names.
    std::map<std::string, std::string> names;
    std::uint64_t kept_bytes = 0;
    // What could not be kept, for the log: by sheet, why, how many and the first row.
    struct Loss {
        std::string sheet, why;
        std::uint64_t count = 0, first_row = 0;
    };
    std::vector<Loss> losses;
    // Rows a person added to that no new row took: by sheet, how many, the first few named.
    struct Dropped {
        std::string sheet, named;
        std::uint64_t count = 0;
    };
    std::vector<Dropped> dropped;
    // Our sheets that formulas or named ranges elsewhere in the file refer to.
    std::set<std::string> referenced;
    void lose(std::string_view sheet, std::string_view why, std::uint64_t row) {
        for (auto& loss : losses)
            if (loss.sheet == sheet && loss.why == why) {
                ++loss.count;
                return;
            }
        losses.push_back(Loss{std::string(sheet), std::string(why), 1, row});
    }
};

std::string over_limit() {
    return fmt::format("over the limit of {} MiB and {} cells a rewrite keeps of them", kMaxKeptBytes >> 20,
                       kMaxKeptCells);
}

class LayoutScan {
public:
    LayoutScan(const std::vector<NewSheet>& sheets) : sheets_(sheets) {
        parser_.set_owner(this);
        parser_.set_element_handlers(on_start, on_end);
        XML_SetNamespaceDeclHandler(parser_.get(), on_prefix, on_prefix_end);
        XML_SetCharacterDataHandler(parser_.get(), on_text);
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
    enum class In : std::uint8_t { Table, ColumnGroup, RowGroup, HeaderRows, Row, Cell, Other };
    // What an element inside a cell is to the text the cell shows.
    enum class InCell : std::uint8_t { Paragraph, Skipped, Note, Other };

    static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (!self.parser_.failed()) self.start(xml::split_name(name), attrs);
    }
    static void on_end(void* data, const XML_Char*) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (!self.parser_.failed()) self.end();
    }
    static void on_text(void* data, const XML_Char* text, int len) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        if (self.kept_ && self.in_cell_ && self.shown_depth_ && !self.skipped_)
            self.add_shown(std::string_view(text, static_cast<std::size_t>(len)));
    }
    // Declarations come before the start of their element and end after its end.
    static void on_prefix(void* data, const XML_Char* prefix, const XML_Char* uri) {
        auto& self = xml::Parser::owner_of<LayoutScan>(data);
        const std::string_view p = prefix ? prefix : "", u = uri ? uri : "";
        if (self.depth_ < 3) {
            self.prefixes_.push_back({self.depth_ + 1, std::string(p), std::string(u)});
        } else if (self.in_spreadsheet_ && self.depth_ == 3) {
            self.table_declarations_.emplace_back(p, u);
        } else if (self.kept_) {
            self.declare_inside(p, u);
        }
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
    bool declared(std::string_view prefix) const {
        return std::any_of(prefixes_.begin(), prefixes_.end(), [&](const Prefix& p) { return p.prefix == prefix; });
    }

    // Our prefixes where the sheets go: the document's own for each namespace, else one it does
    // not use, declared on our tables.
    void choose_prefixes() {
        Prefixes& chosen = layout_.prefixes;
        std::vector<std::string> taken;
        for (auto [field, uri] : {std::pair{&chosen.office, kOfficeNs}, std::pair{&chosen.table, kTableNs},
                                  std::pair{&chosen.text, kTextNs}}) {
            std::optional<std::string> found;
            for (auto it = prefixes_.rbegin(); it != prefixes_.rend() && !found; ++it)
                if (it->uri == uri && !it->prefix.empty() && bound(it->prefix, uri)) found = it->prefix;
            if (!found) {
                const std::string base = *field;
                found = base;
                for (int n = 1; declared(*found) || std::find(taken.begin(), taken.end(), *found) != taken.end(); ++n)
                    found = base + std::to_string(n);
                append_attribute(layout_.declarations, "xmlns:" + *found, uri);
            }
            *field = *found;
            taken.push_back(*found);
        }
    }

    // A declaration made in a table we replace: the raw XML kept from it may use the prefix.
    void declare_inside(std::string_view prefix, std::string_view uri) {
        const Prefixes& ours = layout_.prefixes;
        if (prefix == ours.office || prefix == ours.table || prefix == ours.text) return;
        if (!prefix.empty() && bound(prefix, uri)) return;
        auto& declarations = kept_->declarations;
        if (declarations.size() >= kMaxDeclarations ||
            std::any_of(declarations.begin(), declarations.end(), [&](const auto& d) { return d.first == prefix; }))
            return;
        declarations.emplace_back(prefix, uri);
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

    // Where the element whose end this is ends: an empty-element tag has no end tag of its own.
    std::uint64_t element_end(std::uint64_t begin, std::uint64_t start_bytes) const {
        const auto count = static_cast<std::uint64_t>(parser_.byte_count());
        return count ? parser_.byte_index() + count : begin + start_bytes;
    }

    bool budget(std::uint64_t bytes) {
        if (layout_.kept_bytes + bytes > kMaxKeptBytes) return false;
        layout_.kept_bytes += bytes;
        return true;
    }

    void start(xml::Name name, const XML_Char** attrs) {
        ++depth_;
        if (kept_) return start_in_table(name, attrs);
        if (in_spreadsheet_ && depth_ > 4) note_references(attrs);
        // The path the reader takes: the first body of the root, its first spreadsheet.
        if (depth_ == 1) {
            in_path_ = name.is(kOfficeNs, "document-content");
            // Before the start tag's ">" (a root holding a spreadsheet is no empty-element tag).
            layout_.declare_at = parser_.byte_index() + static_cast<std::uint64_t>(parser_.byte_count()) - 1;
        } else if (depth_ == 2 && in_path_ && !body_seen_ && name.is(kOfficeNs, "body")) {
            body_seen_ = in_body_ = true;
        } else if (depth_ == 3 && in_body_ && !spreadsheet_seen_ && name.is(kOfficeNs, "spreadsheet")) {
            spreadsheet_seen_ = in_spreadsheet_ = true;
            choose_prefixes();
            spreadsheet_begin_ = parser_.byte_index();
            spreadsheet_tag_ = parser_.event_bytes();
        } else if (depth_ == 4 && in_spreadsheet_) {
            auto declarations = std::move(table_declarations_);
            table_declarations_.clear();
            if (name.is(kTableNs, "table")) {
                table_begin_ = parser_.byte_index();
                table_tag_ = static_cast<std::uint64_t>(parser_.byte_count());
                std::string sheet(attribute(attrs, kTableNs, "name"));
                if (const NewSheet* own = ours(sheet)) {
                    // Replacing the first and leaving the other would read back the wrong one.
                    if (layout_.kept.contains(own->name)) {
                        refusal_ = two_sheets_text(own->name);
                        return parser_.fail(refusal_);
                    }
                    layout_.names[own->name] = sheet;
                    sheet_name_ = own->name;
                    kept_ = &layout_.kept[own->name];
                    key_index_ = own->key_column;
                    key_file_ = key_index_;
                    // Until the first row says otherwise, ours are where the program writes them.
                    kept_->columns = columns_or_appended(own->name, {});
                    first_row_ = true;
                    for (const auto& [prefix, uri] : declarations) declare_inside(prefix, uri);
                    for (std::size_t i = 0; attrs[i]; i += 2) {
                        const auto attr = xml::split_name(attrs[i]);
                        if (attr.uri == kTableNs && attr.local != "name")
                            append_attribute(kept_->table_attributes, layout_.prefixes.table + ":" + std::string(attr.local),
                                             attrs[i + 1]);
                    }
                    stack_.assign(1, In::Table);
                    row_index_ = 0;
                    rows_seen_ = false;
                    texts_.clear();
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
        if (kept_ && depth_ > 4) end_in_table();
        if (depth_ == 4 && in_spreadsheet_ && (kept_ || table_tag_)) {
            const std::uint64_t end = element_end(table_begin_, table_tag_);
            if (kept_) {
                layout_.removed.push_back(Span{table_begin_, end});
                // Kept rows go by their keys; the positions were their order in the file.
                kept_->index();
            }
            last_table_end_ = end;
            kept_ = nullptr;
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

    // Inside a sheet we replace: its rows and cells, and the table's other children.
    void start_in_table(xml::Name name, const XML_Char** attrs) {
        const In top = stack_.back();
        In next = In::Other;
        if (top == In::Cell || in_cell_) return start_in_cell(name, attrs);
        const bool table_ns = name.uri == kTableNs;
        const bool row_group =
            table_ns && (name.local == "table-rows" || name.local == "table-header-rows" || name.local == "table-row-group");
        if (top == In::Table) {
            if (row_group || (table_ns && name.local == "table-row")) {
                rows_seen_ = true;
            } else {
                // Any other child of the table (columns, conditional formats, forms, shapes, named
                // expressions) is kept as written, before or after the rows as it was.
                if (table_ns && (name.local == "table-column" || name.local == "table-columns" ||
                                 name.local == "table-header-columns" || name.local == "table-column-group"))
                    kept_->has_columns = true;
                child_begin_ = parser_.byte_index();
                child_tag_ = static_cast<std::uint64_t>(parser_.byte_count());
            }
        }
        if (table_ns && (top == In::Table || top == In::RowGroup || top == In::HeaderRows)) {
            if (row_group) {
                next = name.local == "table-header-rows" ? In::HeaderRows : In::RowGroup;
            } else if (name.local == "table-row") {
                next = In::Row;
                if (first_row_ && top == In::HeaderRows) kept_->header_rows = true;
                start_row(attrs);
            }
        } else if (top == In::Row && table_ns && (name.local == "table-cell" || name.local == "covered-table-cell")) {
            next = In::Cell;
            start_cell(attrs);
        }
        stack_.push_back(next);
    }

    void end_in_table() {
        if (in_cell_ && !in_cell_stack_.empty()) return end_in_cell();
        const In top = stack_.back();
        stack_.pop_back();
        if (top == In::Row) end_row();
        if (top == In::Cell) end_cell();
        if (stack_.size() == 1 && top != In::Row && top != In::RowGroup && top != In::HeaderRows) {
            const Span span{child_begin_, element_end(child_begin_, child_tag_)};
            if (budget(span.end - span.begin))
                children_.push_back({rows_seen_ ? &kept_->after_rows : &kept_->before_rows, span});
            else
                layout_.lose(sheet_name_, over_limit(), row_index_ + 1);
        }
    }

    std::uint32_t intern(std::string text) {
        if (text.empty()) return KeptSheet::kNone;
        if (const auto it = texts_.find(text); it != texts_.end()) return it->second;
        if (!budget(text.size() + 64)) return KeptSheet::kNone;
        const auto id = static_cast<std::uint32_t>(kept_->texts.size());
        kept_->texts.push_back(text);
        texts_.emplace(std::move(text), id);
        return id;
    }

    void start_row(const XML_Char** attrs) {
        row_ = KeptSheet::Row{};
        row_.begin = parser_.byte_index();
        row_.number = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_index_ + 1, KeptSheet::kNone));
        row_tag_ = static_cast<std::uint64_t>(parser_.byte_count());
        row_.repeat = repeat_count(attribute(attrs, kTableNs, "number-rows-repeated"));
        row_.first_cell = static_cast<std::uint32_t>(kept_->cells.size());
        raws_at_row_ = kept_->raws.size();
        std::string kept;
        for (std::size_t i = 0; attrs[i]; i += 2) {
            const auto attr = xml::split_name(attrs[i]);
            if (attr.uri == kTableNs && attr.local != "number-rows-repeated")
                append_attribute(kept, layout_.prefixes.table + ":" + std::string(attr.local), attrs[i + 1]);
        }
        const bool formatted = !kept.empty();
        row_.attributes = intern(std::move(kept));
        row_dropped_ = formatted && row_.attributes == KeptSheet::kNone;
        column_ = 0;
        key_.clear();
        key_value_.reset();
    }

    void end_row() {
        row_.end = element_end(row_.begin, row_tag_);
        row_.cells = static_cast<std::uint32_t>(kept_->cells.size() - row_.first_cell);
        const std::uint64_t first_row = row_index_;
        row_index_ += row_.repeat;
        const bool had = row_.cells || row_.attributes != KeptSheet::kNone || row_dropped_;
        const auto roll_back = [&] {
            kept_->cells.resize(row_.first_cell);
            kept_->raws.resize(raws_at_row_);
        };
        if (first_row_) take_header();
        if (key_index_) {
            row_.key = std::move(key_);
            row_.value = key_value_;
        } else {
            row_.key = position_key(first_row);
        }
        if (row_.key.empty() && !row_.ours_content) {
            // Not a row of ours: kept whole after ours if it holds anything. A row without key
            // that holds some of ours is the program's (a cue without Id): it is matched by the
            // row it came from.
            roll_back();
            if (row_.content_from == KeptSheet::kNone) return;
            row_.cells = 0;
            row_.whole = kPending;
        }
        if (row_dropped_ || kept_->rows.size() >= kMaxKeptRows || !budget(sizeof(KeptSheet::Row) + row_.key.size())) {
            roll_back();
            if (had || row_.whole == kPending) layout_.lose(sheet_name_, over_limit(), first_row + 1);
            // A row dropped for the limit must still take its key's turn: kept, with nothing.
            if (!row_.key.empty() && kept_->rows.size() < kMaxKeptRows && budget(sizeof(KeptSheet::Row) + row_.key.size())) {
                row_.attributes = KeptSheet::kNone;
                row_.cells = 0;
                row_.content_from = KeptSheet::kNone;
                kept_->rows.push_back(std::move(row_));
            }
            return;
        }
        kept_->rows.push_back(std::move(row_));
    }

    void start_cell(const XML_Char** attrs) {
        in_cell_ = true;
        in_cell_stack_.clear();
        cell_ = KeptSheet::Cell{};
        cell_.begin = parser_.byte_index();
        cell_tag_ = static_cast<std::uint64_t>(parser_.byte_count());
        cell_.column = static_cast<std::uint32_t>(std::min<std::uint64_t>(column_, KeptSheet::kNone - 1));
        plain_ = true;
        valued_ = false;
        is_float_ = false;
        is_string_ = false;
        number_.reset();
        shown_.clear();
        shown_cut_ = false;
        shown_depth_ = 0;
        skipped_ = 0;
        paragraphs_ = 0;
        note_ = Span{};
        std::string kept;
        for (std::size_t i = 0; attrs[i]; i += 2) {
            const auto attr = xml::split_name(attrs[i]);
            if (attr.uri == kTableNs) {
                if (attr.local == "number-columns-repeated") {
                    cell_.repeat = repeat_count(attrs[i + 1]);
                } else if (attr.local == "style-name" || attr.local == "content-validation-name") {
                    append_attribute(kept, layout_.prefixes.table + ":" + std::string(attr.local), attrs[i + 1]);
                } else {
                    plain_ = false;  // a formula, a merge, a protection
                }
            } else if (attr.uri == kOfficeNs) {
                if (attr.local == "value-type") {
                    valued_ = true;
                    is_float_ = std::string_view(attrs[i + 1]) == "float";
                    is_string_ = std::string_view(attrs[i + 1]) == "string";
                } else if (attr.local == "value") {
                    double v = 0;
                    const std::string_view text(attrs[i + 1]);
                    if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc()) number_ = v;
                } else if (attr.local != "value" && attr.local != "date-value" && attr.local != "time-value" &&
                           attr.local != "boolean-value" && attr.local != "string-value" && attr.local != "currency") {
                    plain_ = false;
                }
            } else if (!attr.is(kCalcextNs, "value-type")) {
                plain_ = false;
            }
        }
        cell_.attributes = intern(std::move(kept));
    }

    void end_cell() {
        in_cell_ = false;
        cell_.end = element_end(cell_.begin, cell_tag_);
        const std::uint64_t column = column_;
        column_ = std::min<std::uint64_t>(column_ + cell_.repeat, KeptSheet::kNone - 1);
        cell_.content = valued_ || !plain_ || !shown_.empty();
        if (first_row_) {
            // The header is known only at the row's end: what it needs of each cell waits till then.
            note_first_cell(column);
        } else {
            if (key_file_ && column <= *key_file_ && *key_file_ < column + cell_.repeat) {
                key_ = shown_;
                key_value_ = is_float_ ? number_ : std::nullopt;
            }
            if (cell_.content && ours_in(column, cell_.repeat) > 0) row_.ours_content = true;
        }
        if (cell_.content && row_.content_from == KeptSheet::kNone) row_.content_from = cell_.column;
        // In the first row every cell with content waits for the header to tell ours from a person's.
        const bool persons = first_row_ || ours_in(column, cell_.repeat) < cell_.repeat;
        const bool wanted = !plain_ || cell_.attributes != KeptSheet::kNone || (cell_.content && persons);
        if (!wanted || row_dropped_) return;
        if (kept_->cells.size() >= kMaxKeptCells || !budget(sizeof(KeptSheet::Cell))) {
            row_dropped_ = true;
            return;
        }
        if (!plain_) {
            if (shown_cut_ || !budget(sizeof(KeptSheet::Raw) + shown_.size())) {
                row_dropped_ = true;
                return;
            }
            KeptSheet::Raw raw;
            raw.shown = shown_;
            raw.begin = cell_.begin;
            raw.end = cell_.end;
            if (note_.end > note_.begin) {
                raw.note_begin = static_cast<std::uint32_t>(note_.begin - cell_.begin);
                raw.note_end = static_cast<std::uint32_t>(note_.end - cell_.begin);
            }
            cell_.raw = static_cast<std::uint32_t>(kept_->raws.size());
            kept_->raws.push_back(std::move(raw));
        }
        kept_->cells.push_back(cell_);
    }

    // What a cell shows, as the reader takes it: its paragraphs joined by LF, spaces and tabs of
    // text:s and text:tab, notes and ruby left out. Anything but plain paragraphs makes the cell one
    // to keep as written.
    void start_in_cell(xml::Name name, const XML_Char** attrs) {
        const bool text_ns = name.uri == kTextNs;
        InCell kind = InCell::Other;
        if (skipped_) {
            kind = InCell::Skipped;
        } else if (in_cell_stack_.empty()) {
            if (text_ns && (name.local == "p" || name.local == "h")) {
                kind = InCell::Paragraph;
                if (name.local == "h") plain_ = false;
                if (paragraphs_++) add_shown("\n");
                shown_depth_ = 1;
            } else {
                plain_ = false;
                if (name.is(kOfficeNs, "annotation") && note_.end == 0) {
                    kind = InCell::Note;
                    note_.begin = parser_.byte_index();
                    note_tag_ = static_cast<std::uint64_t>(parser_.byte_count());
                } else {
                    kind = InCell::Skipped;
                }
            }
        } else if (shown_depth_) {
            if (text_ns && name.local == "s") {
                std::uint64_t count = 1;
                const std::string_view c = attribute(attrs, kTextNs, "c");
                if (!c.empty()) {
                    std::uint64_t parsed = 0;
                    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), parsed);
                    if (ec == std::errc::result_out_of_range) parsed = kMaxScriptCellBytes + 1;
                    if (ec != std::errc::invalid_argument && end == c.data() + c.size() && parsed > 0) count = parsed;
                }
                add_shown(std::string_view(), count);
                kind = InCell::Skipped;
            } else if (text_ns && (name.local == "tab" || name.local == "line-break")) {
                add_shown(name.local == "tab" ? "\t" : "\n");
                kind = InCell::Skipped;
            } else {
                plain_ = false;
                if ((text_ns && (name.local == "note-body" || name.local == "ruby-text" || name.local == "note")) ||
                    name.is(kOfficeNs, "annotation"))
                    kind = InCell::Skipped;
            }
        } else {
            plain_ = false;
            kind = InCell::Skipped;
        }
        if (kind == InCell::Skipped || kind == InCell::Note) ++skipped_;
        in_cell_stack_.push_back(kind);
    }

    void end_in_cell() {
        const InCell kind = in_cell_stack_.back();
        in_cell_stack_.pop_back();
        if (kind == InCell::Skipped || kind == InCell::Note) --skipped_;
        if (kind == InCell::Paragraph) shown_depth_ = 0;
        if (kind == InCell::Note) note_.end = element_end(note_.begin, note_tag_);
    }

    void add_shown(std::string_view text, std::uint64_t spaces = 0) {
        const std::uint64_t more = text.size() + spaces;
        if (shown_cut_ || shown_.size() + more > kMaxScriptCellBytes) {
            shown_cut_ = true;
            return;
        }
        shown_.append(text);
        shown_.append(static_cast<std::size_t>(spaces), ' ');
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
    struct Prefix {
        std::uint64_t depth;
        std::string prefix, uri;
    };
    std::vector<Prefix> prefixes_;  // declared on the elements around the sheets
    std::vector<std::pair<std::string, std::string>> table_declarations_;

    // A formula or named range outside our sheets that refers to one of them ("[$cuelist.B5]",
    // "$'setlist'.$A$2:.$A$9"): it names rows by number, which a rewrite does not follow.
    void note_references(const XML_Char** attrs) {
        for (std::size_t i = 0; attrs[i]; i += 2) {
            const auto attr = xml::split_name(attrs[i]);
            if (attr.uri != kTableNs ||
                (attr.local != "formula" && attr.local != "cell-range-address" && attr.local != "expression"))
                continue;
            const std::string value = sheet_name_key(attrs[i + 1]);
            for (const auto& sheet : sheets_) {
                const std::string name = sheet_name_key(sheet.name);
                for (const std::string& form :
                     {"$" + name + ".", "[" + name + ".", "'" + name + "'.", " " + name + "."})
                    if (value.find(form) != std::string::npos) layout_.referenced.insert(sheet.name);
            }
        }
    }

    // How many of our columns lie in the columns [column, column + repeat).
    std::uint64_t ours_in(std::uint64_t column, std::uint64_t repeat) const {
        return static_cast<std::uint64_t>(
            std::count_if(kept_->columns.at.begin(), kept_->columns.at.end(),
                          [&](std::uint64_t c) { return c >= column && c - column < repeat; }));
    }

    // A cell of the first row, for the header and the row's key. Header names are short; a longer
    // text is kept only where a key column is in a sheet without header.
    void note_first_cell(std::uint64_t column) {
        constexpr std::size_t kMaxHeaderText = 256;
        if (first_cells_.size() >= kMaxColumns) return;
        const std::uint64_t plain_key = key_index_ ? *key_index_ : std::numeric_limits<std::uint64_t>::max();
        const bool at_key = column <= plain_key && plain_key < column + cell_.repeat;
        FirstCell cell{column, cell_.repeat, {}, is_float_ ? number_ : std::nullopt, cell_.content};
        if (shown_.size() <= kMaxHeaderText || at_key) cell.shown = shown_;
        if (is_string_ && shown_.size() <= kMaxHeaderText) first_texts_.emplace_back(column, shown_);
        first_cells_.push_back(std::move(cell));
    }

    // At the first row's end: where our columns are, and so the row's key and what of it is ours.
    void take_header() {
        first_row_ = false;
        kept_->columns = columns_or_appended(sheet_name_, first_texts_);
        const auto names = our_columns(sheet_name_);
        kept_->exact_header = kept_->columns.header;
        for (std::size_t i = 0; i < names.size() && i < kept_->columns.at.size(); ++i) {
            const auto at = kept_->columns.at[i];
            kept_->exact_header = kept_->exact_header && std::any_of(first_texts_.begin(), first_texts_.end(), [&](const auto& cell) {
                return cell.first == at && cell.second == names[i];
            });
        }
        key_file_.reset();
        if (key_index_) key_file_ = kept_->columns.place(*key_index_);
        for (const auto& cell : first_cells_) {
            if (key_file_ && cell.column <= *key_file_ && *key_file_ < cell.column + cell.repeat) {
                key_ = cell.shown;
                key_value_ = cell.value;
            }
            if (cell.content && ours_in(cell.column, cell.repeat) > 0) row_.ours_content = true;
        }
        first_cells_.clear();
        first_texts_.clear();
    }

    // The table being replaced.
    KeptSheet* kept_ = nullptr;
    std::string sheet_name_;
    std::optional<std::size_t> key_index_;   // the key among our columns
    std::optional<std::uint64_t> key_file_;  // its column in the file
    bool first_row_ = false;
    struct FirstCell {
        std::uint64_t column, repeat;
        std::string shown;
        std::optional<double> value;
        bool content;
    };
    std::vector<FirstCell> first_cells_;
    ShownCells first_texts_;
    std::vector<In> stack_;
    std::map<std::string, std::uint32_t> texts_;
    std::uint64_t row_index_ = 0, column_ = 0;
    bool rows_seen_ = false;
    std::uint64_t child_begin_ = 0, child_tag_ = 0;

public:
    struct Child {
        std::string* into;
        Span span;
    };
    std::vector<Child> children_;  // the tables' other children, to be copied

private:
    KeptSheet::Row row_;
    std::uint64_t row_tag_ = 0;
    std::size_t raws_at_row_ = 0;
    bool row_dropped_ = false;
    std::string key_;
    std::optional<double> key_value_;  // the key cell's number, when it is one
    KeptSheet::Cell cell_;
    std::uint64_t cell_tag_ = 0, note_tag_ = 0;
    bool in_cell_ = false, plain_ = true, valued_ = false, is_float_ = false, is_string_ = false, shown_cut_ = false;
    std::optional<double> number_;  // the cell's office:value
    int shown_depth_ = 0;
    std::uint64_t skipped_ = 0, paragraphs_ = 0;
    std::vector<InCell> in_cell_stack_;
    std::string shown_;
    Span note_;
};

// A range of the old content.xml copied into what is kept.
struct Capture {
    Span span;
    std::string* into;
};

// Which raw XML of the old sheet to copy. A cell of ours is kept as written when it covers one
// column; a person's cells are kept in runs between and beside ours; a row without key only when
// it holds nothing in ours.
void plan(KeptSheet& kept, std::string_view sheet, Layout& layout, std::vector<Capture>& captures) {
    const auto capture = [&](std::string& into, std::uint64_t begin, std::uint64_t end, std::uint64_t row) {
        if (layout.kept_bytes + (end - begin) > kMaxKeptBytes) {
            layout.lose(sheet, over_limit(), row);
            return false;
        }
        layout.kept_bytes += end - begin;
        into.reserve(static_cast<std::size_t>(end - begin));
        captures.push_back(Capture{Span{begin, end}, &into});
        return true;
    };
    const auto& at = kept.columns.at;
    const auto ours_in = [&](std::uint64_t from, std::uint64_t to) {
        return static_cast<std::uint64_t>(
            std::count_if(at.begin(), at.end(), [&](std::uint64_t c) { return c >= from && c < to; }));
    };
    // Each row adds one raw at most; the captures point into them.
    kept.raws.reserve(kept.raws.size() + kept.rows.size());
    for (auto& row : kept.rows) {
        const std::uint64_t row_number = row.number;
        if (row.whole == kPending) {
            row.whole = static_cast<std::uint32_t>(kept.raws.size());
            kept.raws.emplace_back();
            if (!capture(kept.raws.back().xml, row.begin, row.end, row_number)) row.whole = KeptSheet::kNone;
            row.repeat = 0;
            continue;
        }
        struct Run {
            Span span;
            std::uint64_t column, end_column;
            std::uint32_t cells = 0;
            std::uint64_t cell_bytes = 0;
        };
        std::vector<Run> runs;
        for (std::uint32_t i = row.first_cell; i < row.first_cell + row.cells; ++i) {
            const auto& cell = kept.cells[i];
            const std::uint64_t past = std::uint64_t{cell.column} + cell.repeat;
            const std::uint64_t ours = ours_in(cell.column, past);
            if (ours == 0) {
                // A run goes on while none of ours lies between its last cell and this one.
                if (!runs.empty() && ours_in(runs.back().end_column, cell.column) == 0) {
                    runs.back().span.end = cell.end;
                    runs.back().end_column = past;
                } else {
                    runs.push_back(Run{Span{cell.begin, cell.end}, cell.column, past});
                }
                // What reading the cell took of the limits, as the scan counted it.
                auto& run = runs.back();
                ++run.cells;
                run.cell_bytes += sizeof(KeptSheet::Cell);
                if (cell.raw != KeptSheet::kNone) run.cell_bytes += sizeof(KeptSheet::Raw) + kept.raws[cell.raw].shown.size();
                if (cell.attributes != KeptSheet::kNone) run.cell_bytes += kept.text(cell.attributes).size() + 64;
            } else if (ours < cell.repeat && cell.content) {
                layout.lose(sheet, "a cell repeated across our columns and a person's", row_number);
            } else if (cell.raw != KeptSheet::kNone) {
                auto& raw = kept.raws[cell.raw];
                if (cell.repeat == 1)
                    capture(raw.xml, raw.begin, raw.end, row_number);
                else
                    layout.lose(sheet, "a repeated cell kept only its style", row_number);
            }
        }
        row.first_piece = static_cast<std::uint32_t>(kept.pieces.size());
        for (const auto& run : runs) {
            auto& piece = kept.pieces.emplace_back();
            piece.column = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.column, KeptSheet::kNone - 1));
            piece.end_column =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(run.end_column, KeptSheet::kNone - 1));
            piece.cells = run.cells;
            piece.cell_bytes = run.cell_bytes;
            if (!capture(piece.xml, run.span.begin, run.span.end, row_number)) {
                kept.pieces.pop_back();
                break;
            }
        }
        row.pieces = static_cast<std::uint32_t>(kept.pieces.size() - row.first_piece);
    }
}

// After a sheet is written: its old rows that held a person's additions (their columns, a note,
// a formula) and that no new row took, named for the log. The program no longer writes them (a
// second row of one title, a row without title) or their key changed in a way it cannot follow.
void note_dropped(const KeptSheet& kept, std::string_view sheet, Layout& layout) {
    constexpr std::uint64_t kNamed = 5;
    Layout::Dropped drop{std::string(sheet), {}, 0};
    for (const auto& row : kept.rows) {
        if (row.whole != KeptSheet::kNone || row.taken >= row.repeat) continue;
        const auto cells = std::span(kept.cells).subspan(row.first_cell, row.cells);
        const bool added = row.pieces > 0 || std::any_of(cells.begin(), cells.end(), [](const KeptSheet::Cell& c) {
                               return c.raw != KeptSheet::kNone;
                           });
        if (!added) continue;
        drop.count += row.repeat - row.taken;
        if (drop.count - (row.repeat - row.taken) < kNamed)
            drop.named += fmt::format("{}row {} (\"{}\")", drop.named.empty() ? "" : ", ", row.number,
                                      log::escape_control(row.key.substr(0, 64)));
    }
    if (drop.count > kNamed) drop.named += fmt::format(" and {} more", drop.count - kNamed);
    if (drop.count) layout.dropped.push_back(std::move(drop));
}

// A table of ours whose rows keep nothing but their place: no formatting, no cell of more than a
// value, nothing of a person's. Written again, it is the table's own parts and our rows alone.
bool holds_only_table(const KeptSheet& kept) {
    const auto plain_row = [](const KeptSheet::Row& row) {
        return row.attributes == KeptSheet::kNone && row.whole == KeptSheet::kNone;
    };
    const auto plain_cell = [](const KeptSheet::Cell& cell) {
        return cell.attributes == KeptSheet::kNone && cell.raw == KeptSheet::kNone;
    };
    return kept.has_columns && kept.raws.empty() && kept.pieces.empty() &&
           std::all_of(kept.rows.begin(), kept.rows.end(), plain_row) &&
           std::all_of(kept.cells.begin(), kept.cells.end(), plain_cell);
}

// What such a table keeps once it is written: its own parts, no rows.
KeptSheet table_only(const KeptSheet& kept) {
    KeptSheet table;
    table.columns = kept.columns;
    table.header_rows = kept.header_rows;
    table.table_attributes = kept.table_attributes;
    table.before_rows = kept.before_rows;
    table.after_rows = kept.after_rows;
    table.has_columns = kept.has_columns;
    table.exact_header = kept.exact_header;
    table.declarations = kept.declarations;
    table.index();
    return table;
}

// Whether a read of what a write recorded of our tables would keep all of it: the scan's limits,
// counted as it counts them (a piece carries what reading its cells took; a style is counted once
// for each cell that has it, which the scan counts once).
bool within_limits(const std::map<std::string, KeptSheet>& tables) {
    std::uint64_t bytes = 0;
    for (const auto& [name, kept] : tables) {
        // Every cell of the header with content is kept.
        const std::uint64_t header = our_columns(name).size();
        std::uint64_t cells = kept.cells.size() + header;
        bytes += kept.before_rows.size() + kept.after_rows.size() + header * sizeof(KeptSheet::Cell);
        for (const auto& text : kept.texts) bytes += text.size() + 64;
        bytes += kept.cells.size() * sizeof(KeptSheet::Cell);
        for (const auto& raw : kept.raws) bytes += sizeof(KeptSheet::Raw) + raw.shown.size() + raw.xml.size();
        for (const auto& row : kept.rows) bytes += sizeof(KeptSheet::Row) + row.key.size();
        for (const auto& piece : kept.pieces) {
            bytes += piece.xml.size() + piece.cell_bytes;
            cells += piece.cells;
        }
        if (cells > kMaxKeptCells || kept.rows.size() > kMaxKeptRows) return false;
    }
    return bytes <= kMaxKeptBytes;
}

// The original bytes with the replaced sheets left out and `insert` written at its place; what is
// kept of the replaced sheets is copied as it passes, before the place comes.
class Splice {
public:
    Splice(const Layout& layout, std::vector<Capture> captures, std::string& out,
           std::function<std::expected<void, std::string>()> insert)
        : layout_(layout), captures_(std::move(captures)), out_(out), insert_(std::move(insert)) {
        std::sort(captures_.begin(), captures_.end(),
                  [](const Capture& a, const Capture& b) { return a.span.begin < b.span.begin; });
    }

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

    void copy_kept(std::string_view piece, std::uint64_t start) {
        const std::uint64_t stop = start + piece.size();
        while (capture_ < captures_.size() && captures_[capture_].span.begin < stop) {
            const Capture& c = captures_[capture_];
            const std::uint64_t from = std::max(c.span.begin, start), to = std::min(c.span.end, stop);
            if (to > from) c.into->append(piece.substr(from - start, to - from));
            if (c.span.end > stop) break;
            ++capture_;
        }
    }

    std::expected<void, std::string> take(std::string_view piece) {
        const std::uint64_t start = at_, stop = at_ + piece.size();
        copy_kept(piece, start);
        while (at_ < stop) {
            if (!declared_ && at_ == layout_.declare_at) {
                declared_ = true;
                out_ += layout_.declarations;
            }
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
            if (!declared_ && layout_.declare_at > at_) until = std::min(until, layout_.declare_at);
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
    std::vector<Capture> captures_;
    std::size_t capture_ = 0;
    std::string& out_;
    std::function<std::expected<void, std::string>()> insert_;
    std::uint64_t at_ = 0;
    std::size_t next_ = 0;
    bool inserted_ = false, declared_ = false;
};

// The start tag's name as written, for the end tag of an empty spreadsheet element.
std::string tag_name(std::string_view tag) {
    tag.remove_prefix(1);
    const auto end = tag.find_first_of(" \t\r\n/>");
    return std::string(tag.substr(0, end));
}

}  // namespace

namespace {

// With `learnt`, nothing is written: what the rewrite would remember of its output is kept for
// `base` itself when the output's content.xml is the one `base` holds, and `learnt` says so.
std::expected<std::string, RewriteError> rewrite(std::string_view base, const std::vector<NewSheet>& sheets,
                                                 RewriteReport* report, bool* learnt) {
    const bool learn = learnt != nullptr;
    std::string fresh;
    if (base.empty()) {
        auto empty = write_workbook(Workbook{});
        if (!empty) return std::unexpected(RewriteError{false, empty.error()});
        fresh = std::move(*empty);
        base = fresh;
    }
    auto archive = open_archive(base);
    if (!archive) return std::unexpected(RewriteError{true, archive.error()});
    // What a learning rewrite compares its output with.
    std::string original;
    const auto source = [&, read = content_of(archive->get())](const ContentSink& sink) {
        if (!learn) return read(sink);
        original.clear();
        return read([&](std::string_view piece) {
            original += piece;
            return sink(piece);
        });
    };
    std::vector<std::string> names;
    for (const auto& sheet : sheets) names.push_back(sheet.name);
    // A file this process wrote, holding nothing of a person's in our sheets, is not read again.
    const std::shared_ptr<RewriteMemo> memo = fresh.empty() ? take_rewrite(base, names) : nullptr;
    if (learn && (memo || !fresh.empty())) {
        if (memo) remember_rewrite(std::move(*memo));
        return std::string();
    }
    Layout layout;
    std::vector<Capture> captures;
    // Whether the next rewrite of this write's output may do without reading it, and whether our
    // tables hold nothing of a person's (their rows are then written the same wherever they go).
    bool memorable = true, plain = true;
    if (memo) {
        layout.prefixes = memo->prefixes;
        layout.names = memo->names;
        layout.kept = std::move(memo->kept);
        plain = !memo->additions;
    } else {
        LayoutScan scan(sheets);
        auto scanned = scan.run(source);
        if (!scanned) return std::unexpected(scanned.error());
        layout = std::move(*scanned);
        for (const auto& child : scan.children_) captures.push_back(Capture{child.span, child.into});
        for (const auto& sheet : sheets)
            if (const auto kept = layout.kept.find(sheet.name); kept != layout.kept.end())
                plan(kept->second, layout.names[sheet.name], layout, captures);
        memorable = !layout.empty_spreadsheet && layout.referenced.empty() && layout.losses.empty() &&
                    std::all_of(sheets.begin(), sheets.end(),
                                [&](const NewSheet& sheet) { return layout.kept.contains(sheet.name); });
        plain = memorable && std::all_of(layout.kept.begin(), layout.kept.end(),
                                         [](const auto& kept) { return holds_only_table(kept.second); });
    }

    std::string content;
    // Our sheets usually take about what they took before: one block, not a doubling copy of it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive->get(), "content.xml", 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(stat.size, kMaxWrittenContentBytes)) + 4096);
    std::vector<std::string> moved_referenced;
    // What the next rewrite of this write's output needs of our tables, and where they are in it.
    std::map<std::string, KeptSheet> tables;
    std::size_t block_begin = 0, block_end = 0;
    std::map<std::string, std::vector<RewriteMemo::Block>> written_blocks;
    const auto insert = [&]() -> std::expected<void, std::string> {
        // An empty spreadsheet element is left out and written again as a start and an end tag.
        const std::string_view empty_tag =
            layout.empty_spreadsheet ? std::string_view(*layout.empty_spreadsheet) : std::string_view();
        if (!empty_tag.empty()) (content += empty_tag.substr(0, empty_tag.size() - 2)) += '>';
        const auto too_large = [] {
            return std::unexpected(
                fmt::format("content.xml would be larger than the limit of {} bytes a workbook is written with",
                            kMaxWrittenContentBytes));
        };
        if (memorable)
            for (const auto& [name, kept] : layout.kept) tables.emplace(name, table_only(kept));
        // A block written before is copied as written: in a table whose rows are written the same
        // wherever they go (opened before its first block) as it is, in one with a person's
        // additions when its rows take the same rows of theirs.
        const auto add_blocks = [&](SheetWriter& writer, const NewSheet& sheet,
                                    KeptSheet* recorded) -> std::expected<void, std::string> {
            auto& written = written_blocks[sheet.name];
            if (plain) writer.open(Sheet{});
            Sheet part;
            while (auto block = sheet.blocks()) {
                const std::size_t begin = content.size();
                const std::uint64_t rows = writer.rows();
                const auto first_kept = static_cast<std::uint32_t>(recorded ? recorded->rows.size() : 0);
                const RewriteMemo::Block* old =
                    memo && block->identity ? memo->block(sheet.name, *block->identity) : nullptr;
                const auto old_xml = [&] { return std::string_view(memo->content).substr(old->begin, old->end - old->begin); };
                bool copied = false;
                if (old && plain) {
                    writer.add_written(old_xml(), old->rows);
                    copied = true;
                } else if (old && old->rows <= KeptSheet::kNone) {
                    copied = writer.add_recorded(old_xml(), old->first_kept, static_cast<std::uint32_t>(old->rows));
                }
                if (copied) {
                    block_recalled();
                } else {
                    part.rows.clear();
                    block->rows(part);
                    if (auto added = writer.add(part); !added) return added;
                }
                if (content.size() > kMaxWrittenContentBytes) return too_large();
                if (block->identity && (plain || recorded))
                    written.push_back(RewriteMemo::Block{block->identity, begin, content.size(), writer.rows() - rows,
                                                         first_kept, copied ? old->deflated : nullptr});
            }
            return {};
        };
        block_begin = content.size();
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const auto& sheet = sheets[i];
            const auto kept = layout.kept.find(sheet.name);
            // A sheet of ours keeps its name as the file spells it ("Setlist"): one name, as before.
            const auto spelled = layout.names.find(sheet.name);
            SheetWriter writer(content, spelled == layout.names.end() ? sheet.name : spelled->second,
                               kept == layout.kept.end() ? nullptr : &kept->second, layout.prefixes,
                               sheet.key_column);
            // What a person added is recorded as the rows are written, for the next rewrite.
            KeptSheet* recorded = nullptr;
            if (memorable && !plain && kept != layout.kept.end()) writer.record(recorded = &tables[sheet.name]);
            if (sheet.blocks) {
                if (auto added = add_blocks(writer, sheet, recorded); !added) return added;
            } else if (auto added = writer.add(sheet.make()); !added) {
                return added;
            }
            writer.finish();
            if (memorable && !plain && !writer.recorded()) memorable = false;
            if (writer.moved_rows() && layout.referenced.contains(sheet.name)) moved_referenced.push_back(sheet.name);
            if (kept != layout.kept.end()) {
                note_dropped(kept->second, layout.names[sheet.name], layout);
                kept->second = KeptSheet{};
            }
            if (content.size() > kMaxWrittenContentBytes) return too_large();
        }
        block_end = content.size();
        if (!empty_tag.empty()) content += "</" + tag_name(empty_tag) + ">";
        return {};
    };
    if (memo) {
        content += memo->before();
        if (auto inserted = insert(); !inserted) return std::unexpected(RewriteError{false, inserted.error()});
        content += memo->after();
    } else if (auto spliced = Splice(layout, std::move(captures), content, insert).run(source); !spliced) {
        return std::unexpected(RewriteError{false, spliced.error()});
    }
    archive->reset();

    // Deflated a part at a time: each large block of rows on its own, as it was deflated before
    // when it was copied, and what lies between them (small blocks among it: a part of its own
    // costs a few hundred bytes of the file).
    constexpr std::size_t kOwnPart = 32 * 1024;
    std::vector<RewriteMemo::Block*> parts;
    for (auto& [name, list] : written_blocks)
        for (auto& block : list)
            if (block.end - block.begin >= kOwnPart) parts.push_back(&block);
    std::sort(parts.begin(), parts.end(), [](const auto* a, const auto* b) { return a->begin < b->begin; });
    DeflatedContent deflated;
    std::size_t deflated_to = 0;
    const auto deflate_between = [&](std::size_t to) -> std::expected<void, std::string> {
        if (to <= deflated_to) return {};
        auto part = deflate_part(std::string_view(content).substr(deflated_to, to - deflated_to));
        if (!part) return std::unexpected(part.error());
        deflated.add(*part);
        deflated_to = to;
        return {};
    };
    for (auto* block : parts) {
        if (auto done = deflate_between(block->begin); !done) return std::unexpected(RewriteError{false, done.error()});
        if (!block->deflated) {
            auto part = deflate_part(std::string_view(content).substr(block->begin, block->end - block->begin));
            if (!part) return std::unexpected(RewriteError{false, part.error()});
            block->deflated = std::make_shared<const DeflatedPart>(std::move(*part));
        }
        deflated.add(*block->deflated);
        deflated_to = block->end;
    }
    if (auto done = deflate_between(content.size()); !done) return std::unexpected(RewriteError{false, done.error()});
    deflated.end();

    const auto keep_memo = [&](std::string_view file) {
        if (!memorable || !layout.dropped.empty() || !(plain || within_limits(tables))) return false;
        for (auto& [name, table] : tables) table.index();
        RewriteMemo next;
        next.additions = !plain;
        next.digest = core::sha256(file);
        next.sheets = std::move(names);
        next.ours_begin = block_begin;
        next.ours_end = block_end;
        next.content = std::move(content);
        next.blocks = std::move(written_blocks);
        next.prefixes = layout.prefixes;
        next.names = layout.names;
        next.kept = std::move(tables);
        remember_rewrite(std::move(next));
        return true;
    };
    if (learn) {
        *learnt = content == original && keep_memo(base);
        return std::string();
    }
    auto written = edit_archive(base, [&](zip_t* out) { return replace_content(out, deflated); });
    if (!written) return std::unexpected(RewriteError{false, written.error()});
    keep_memo(*written);
    for (const auto& loss : layout.losses) {
        std::string line = fmt::format("Sheet \"{}\": {} of the cells a person added, from row {} on, not kept: {}",
                                       log::escape_control(loss.sheet), loss.count, loss.first_row, loss.why);
        log::warn(log::kApp, "{}", line);
        if (report) report->lines.push_back(std::move(line));
    }
    // LibreOffice's own sort leaves such references where they were too; a row it deletes turns
    // them into #REF!, which a rewrite cannot do without editing the person's sheets.
    for (const auto& sheet : moved_referenced)
        log::warn(log::kApp,
                  "Sheet \"{}\": its rows moved in this write, and formulas or named ranges elsewhere in the workbook "
                  "refer to its rows by number: they now read the rows that are there",
                  log::escape_control(sheet));
    for (const auto& drop : layout.dropped) {
        std::string line =
            fmt::format("Sheet \"{}\": {} row{} the program no longer writes held what a person added to {}: {}",
                        log::escape_control(drop.sheet), drop.count, drop.count > 1 ? "s" : "",
                        drop.count > 1 ? "them" : "it", drop.named);
        log::warn(log::kApp, "{}", line);
        if (report) report->lines.push_back(std::move(line));
    }
    return std::move(*written);
}

}  // namespace

std::expected<std::string, RewriteError> rewrite_workbook(std::string_view base, const std::vector<NewSheet>& sheets,
                                                          RewriteReport* report) {
    return rewrite(base, sheets, report, nullptr);
}

bool learn_rewrite(std::string_view file, const std::vector<NewSheet>& sheets) {
    bool learnt = false;
    return rewrite(file, sheets, nullptr, &learnt).has_value() && learnt;
}

}  // namespace nv::project::ods
