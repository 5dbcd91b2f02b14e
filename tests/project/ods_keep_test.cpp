// What a person added to one of our sheets stays with its row through a rewrite: the columns right
// of ours, the formatting of rows and cells, the cells the program did not change as they were
// written, and the table's other children; our sheets are written with the document's prefixes.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "ods_zip.h"
#include "project/formula_rows.h"
#include "project/ods_rewrite.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"
#include "xml_peer.h"

namespace {

using namespace nv::project;
using nv::test::content_of;

constexpr const char* kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// A content.xml in LibreOffice's prefixes with a "setlist" sheet of these rows and children.
std::string content_with(const std::string& rows, const std::string& before = "<table:table-column/>",
                         const std::string& after = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<office:document-content xmlns:office=\"") +
           kOfficeNs + "\" xmlns:table=\"" + kTableNs + "\" xmlns:text=\"" + kTextNs +
           "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
           "xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\" office:version=\"1.3\">"
           "<office:body><office:spreadsheet><table:table table:name=\"setlist\">" +
           before + rows + after + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

std::string text_cell(const std::string& text) {
    return "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell>";
}

// A setlist row: its title, its timecode and a person's note `gap` columns right of ours.
std::string row(const std::string& title, const std::string& note = "", int gap = 0) {
    std::string xml = "<table:table-row>" + text_cell(title) + text_cell("00:00:01:00");
    if (gap) xml += "<table:table-cell table:number-columns-repeated=\"" + std::to_string(gap) + "\"/>";
    if (!note.empty()) xml += text_cell(note);
    return xml + "</table:table-row>";
}

std::string workbook_of(const std::string& content) {
    return nv::test::make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                               {"content.xml", content}});
}

ods::NewSheet setlist_timed(const std::vector<std::pair<std::string, std::string>>& rows) {
    ods::Sheet sheet{"setlist", {}};
    sheet.append_row({ods::Cell::text("Track"), ods::Cell::text("Timecode")});
    for (const auto& [title, time] : rows) sheet.append_row({ods::Cell::text(title), ods::Cell::text(time)});
    return ods::NewSheet{"setlist", [sheet] { return sheet; }, 0};
}

ods::NewSheet setlist_of(const std::vector<std::string>& titles) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& title : titles) rows.emplace_back(title, "00:00:01:00");
    return setlist_timed(rows);
}

// The text of each row's cell at a column, as our reader reads the rewritten sheet.
std::vector<std::string> column(const std::string& workbook, std::uint64_t at) {
    const auto read = ods::read_workbook(workbook);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    std::vector<std::string> out;
    if (!read || !read->find("setlist")) return out;
    for (const auto& run : read->find("setlist")->rows) {
        const auto* cell = run.row.cell_at(at);
        for (std::uint32_t i = 0; i < run.repeat; ++i) out.push_back(cell ? cell->text_value() : "");
    }
    return out;
}

struct KeyedCase {
    const char* name;
    std::string rows;                 // the old sheet's data rows
    std::vector<std::string> titles;  // the new sheet's
    std::vector<std::string> notes;   // what each new row (the header first) holds right of ours
    std::uint64_t note_column = 2;
};

TEST(OdsKeep, ColumnsRightOfOursStayWithTheirRow) {
    const std::string header = "<table:table-row>" + text_cell("Track") + text_cell("Timecode") +
                               text_cell("Notes") + "</table:table-row>";
    const KeyedCase cases[] = {
        {"re-sorted", row("A", "na") + row("B", "nb") + row("C", "nc"), {"C", "A", "B"}, {"Notes", "nc", "na", "nb"}},
        {"removed", row("A", "na") + row("B", "nb") + row("C", "nc"), {"A", "C"}, {"Notes", "na", "nc"}},
        {"added", row("A", "na") + row("B", "nb"), {"A", "X", "B"}, {"Notes", "na", "", "nb"}},
        {"duplicates in order", row("A", "n1") + row("B", "nb") + row("A", "n2"), {"A", "B", "A"},
         {"Notes", "n1", "nb", "n2"}},
        {"duplicate removed", row("A", "n1") + row("A", "n2"), {"A"}, {"Notes", "n1"}},
        {"repeated row", "<table:table-row table:number-rows-repeated=\"2\">" + text_cell("A") +
                             text_cell("00:00:01:00") + text_cell("n") + "</table:table-row>",
         {"A", "A", "A"}, {"Notes", "n", "n", ""}},
        {"a key shown from a number",
         "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"2024\">"
         "<text:p>2024</text:p></table:table-cell>" +
             text_cell("00:00:01:00") + text_cell("n2024") + "</table:table-row>",
         {"B", "2024"}, {"Notes", "", "n2024"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = ods::rewrite_workbook(workbook_of(content_with(header + c.rows)), {setlist_of(c.titles)});
        ASSERT_TRUE(written.has_value()) << written.error().message;
        EXPECT_EQ(column(*written, c.note_column), c.notes) << content_of(*written);
        std::vector<std::string> titles = {"Track"};
        titles.insert(titles.end(), c.titles.begin(), c.titles.end());
        EXPECT_EQ(column(*written, 0), titles);
    }
}

TEST(OdsKeep, ANoteAfterAGapKeepsItsColumn) {
    const auto written =
        ods::rewrite_workbook(workbook_of(content_with(row("A", "far", 3) + row("B", "near"))), {setlist_of(std::vector<std::string>{"B", "A"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(column(*written, 5), (std::vector<std::string>{"", "", "far"}));
    EXPECT_EQ(column(*written, 2), (std::vector<std::string>{"", "near", ""}));
}

// A cue is known by its Id, shown as LibreOffice shows the number: a cue moved in time, and so
// in the list, and given a new label keeps its Notes cell and its row's style.
TEST(OdsKeep, CuesKeepTheirNotesByTheirId) {
    // The second Id shows as "8.00": a person gave the column a number format.
    const auto cue_row = [](const char* style, const char* label, const char* time, const char* id, const char* shown_id,
                            const char* note) {
        return std::string("<table:table-row table:style-name=\"") + style + "\">" + text_cell("Intro") +
               "<table:table-cell office:value-type=\"float\" office:value=\"" + time + "\"><text:p>" + time +
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"0\"><text:p>"
               "0</text:p></table:table-cell>" +
               text_cell(label) +
               "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE"
               "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" +
               id + "\"><text:p>" + shown_id + "</text:p></table:table-cell>" + text_cell(note) + "</table:table-row>";
    };
    const std::string sheet = "<table:table-row>" + text_cell("Track") + text_cell("Time") + text_cell("Beatgrid") +
                              text_cell("Label") + text_cell("Beat") + text_cell("Id") + text_cell("Notes") +
                              "</table:table-row>" + cue_row("ro1", "first", "1", "7", "7", "seven") +
                              cue_row("ro2", "second", "2", "8", "8.00", "eight");
    std::string content = content_with(sheet);
    content.replace(content.find("table:name=\"setlist\""), 20, "table:name=\"cuelist\"");
    nv::test::TempDir dir;
    const auto path = dir / "project.ods";
    nv::test::write_file(path, workbook_of(content));
    std::map<std::string, std::vector<CueEntry>> cues;
    cues["Intro"] = {CueEntry{"second", 0.5, 0, 8, false}, CueEntry{"renamed", 3, 0, 7, false}};
    ASSERT_TRUE(write_cuelist_sheet(cues, path).has_value());
    const std::string written = nv::test::read_file(path);
    const auto read = ods::read_workbook(written);
    ASSERT_TRUE(read.has_value()) << read.error();
    const auto* cuelist = read->find("cuelist");
    ASSERT_NE(cuelist, nullptr);
    ASSERT_EQ(cuelist->rows.size(), 3u);
    EXPECT_EQ(cuelist->rows[1].row.cell_at(6)->text_value(), "eight");
    EXPECT_EQ(cuelist->rows[2].row.cell_at(3)->text_value(), "renamed");
    EXPECT_EQ(cuelist->rows[2].row.cell_at(6)->text_value(), "seven");
    const std::string xml = content_of(written);
    EXPECT_LT(xml.find("table:style-name=\"ro2\""), xml.find("table:style-name=\"ro1\"")) << xml;
}

// A row without title is not one of ours: kept after ours when all it holds is right of them, and
// let go when it holds something in ours (the program did not read it as a row).
TEST(OdsKeep, RowsWithoutKeyAreKeptOnlyWhenRightOfOurs) {
    const std::string rows = row("A") +
                             "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>" +
                             text_cell("total") + "</table:table-row>" + "<table:table-row><table:table-cell/>" +
                             text_cell("00:00:09:00") + "</table:table-row>";
    const auto written = ods::rewrite_workbook(workbook_of(content_with(rows)), {setlist_of(std::vector<std::string>{"A", "B"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(column(*written, 0), (std::vector<std::string>{"Track", "A", "B", ""}));
    EXPECT_EQ(column(*written, 2), (std::vector<std::string>{"", "", "", "total"}));
    EXPECT_EQ(content_of(*written).find("00:00:09:00"), std::string::npos);
}

// Unchanged cells are written as they were (note, link, validation, formula); changed ones anew,
// keeping their style, validation and note. Row styles follow their row through a re-sort.
TEST(OdsKeep, UnchangedCellsKeepTheirXmlAndChangedOnesTheirFormatting) {
    const std::string linked =
        "<table:table-cell office:value-type=\"string\"><office:annotation><dc:creator>Ann</dc:creator>"
        "<text:p>remember</text:p></office:annotation><text:p><text:a xlink:href=\"https://example.org/a\">A "
        "side</text:a></text:p></table:table-cell>";
    const std::string validated =
        "<table:table-cell table:style-name=\"ce1\" table:content-validation-name=\"val1\" "
        "office:value-type=\"string\"><text:p>00:00:01:00</text:p></table:table-cell>";
    const std::string noted_time =
        "<table:table-cell table:style-name=\"ce2\" office:value-type=\"string\"><office:annotation>"
        "<text:p>cue late</text:p></office:annotation><text:p>00:00:03:00</text:p></table:table-cell>";
    const std::string formula =
        "<table:table-cell table:formula=\"of:=&quot;C&quot;&amp;&quot;D&quot;\" office:value-type=\"string\" "
        "office:string-value=\"CD\"><text:p>CD</text:p></table:table-cell>";
    const std::string rows = "<table:table-row table:style-name=\"ro2\">" + linked + validated +
                             "</table:table-row><table:table-row>" + text_cell("B") + noted_time +
                             "</table:table-row><table:table-row>" + formula + text_cell("00:00:04:00") +
                             "</table:table-row>";
    const auto written = ods::rewrite_workbook(
        workbook_of(content_with(rows)),
        {setlist_timed({{"B", "00:00:05:00"}, {"CD", "00:00:04:00"}, {"A side", "00:00:02:00"}})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    const std::string content = content_of(*written);
    EXPECT_NE(content.find("<table:table-row table:style-name=\"ro2\">" + linked +
                           "<table:table-cell table:style-name=\"ce1\" table:content-validation-name=\"val1\" "
                           "office:value-type=\"string\"><text:p>00:00:02:00</text:p></table:table-cell>"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>B</text:p>"
                           "</table:table-cell><table:table-cell table:style-name=\"ce2\" office:value-type=\"string\"><office:annotation>"
                           "<text:p>cue late</text:p></office:annotation><text:p>00:00:05:00</text:p>"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find(formula), std::string::npos) << content;
    EXPECT_EQ(column(*written, 0), (std::vector<std::string>{"Track", "B", "CD", "A side"}));
    EXPECT_EQ(column(*written, 1), (std::vector<std::string>{"Timecode", "00:00:05:00", "00:00:04:00", "00:00:02:00"}));
}

// The table's children other than rows pass through as written, before or after the rows as they
// were: forms, columns, conditional formats on our columns, the sheet's named ranges.
TEST(OdsKeep, TableChildrenOtherThanRowsPassThrough) {
    const std::string forms = "<office:forms form:automatic-focus=\"false\" form:apply-design-mode=\"false\"/>";
    const std::string columns =
        "<table:table-column table:style-name=\"co1\"/><table:table-column table:number-columns-repeated=\"2\"/>";
    const std::string formats =
        "<calcext:conditional-formats><calcext:conditional-format "
        "calcext:target-range-address=\"setlist.A2:setlist.A100\"><calcext:condition "
        "calcext:apply-style-name=\"Good\" calcext:value=\"begins-with(&quot;Intro&quot;)\" "
        "calcext:base-cell-address=\"setlist.A2\"/></calcext:conditional-format></calcext:conditional-formats>";
    const std::string names =
        "<table:named-expressions><table:named-range table:name=\"titles\" "
        "table:base-cell-address=\"$setlist.$A$1\" table:cell-range-address=\"$setlist.$A$2:.$A$100\"/>"
        "</table:named-expressions>";
    const auto written = ods::rewrite_workbook(workbook_of(content_with(row("Intro"), forms + columns, formats + names)),
                                               {setlist_of(std::vector<std::string>{"Intro", "Outro"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    const std::string content = content_of(*written);
    const auto at = content.find("<table:table table:name=\"setlist\">" + forms + columns + "<table:table-row>");
    EXPECT_NE(at, std::string::npos) << content;
    EXPECT_NE(content.find("</table:table-row>" + formats + names + "</table:table>"), std::string::npos) << content;
    EXPECT_EQ(column(*written, 0), (std::vector<std::string>{"Track", "Intro", "Outro"}));
}

// Past what a rewrite keeps, a person's cells go with a log line, never silently; so do the
// cells it cannot keep as they were.
TEST(OdsKeep, WhatCannotBeKeptIsLogged) {
    nv::log::ScopedCapture logs;
    const std::string repeated =
        "<table:table-row><table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\">"
        "<text:p><text:a xlink:href=\"https://example.org\">A</text:a></text:p></table:table-cell></table:table-row>";
    auto written = ods::rewrite_workbook(workbook_of(content_with(repeated)), {setlist_of(std::vector<std::string>{"A"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_TRUE(logs.contains(nv::log::Level::Warn, "Sheet \"setlist\": 1 of the cells a person added, from row 1 on, "
                                                    "not kept: a repeated cell kept only its style"));

    // Notes of 60 KiB on 1,200 rows: those past 64 MiB are let go.
    const std::string long_note(60 << 10, 'n');
    std::string rows;
    std::vector<std::string> titles;
    for (int i = 0; i < 1200; ++i) {
        titles.push_back("T" + std::to_string(i));
        rows += row(titles.back(), long_note);
    }
    written = ods::rewrite_workbook(workbook_of(content_with(rows)), {setlist_of(titles)});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    const auto notes = column(*written, 2);
    ASSERT_EQ(notes.size(), 1201u);
    EXPECT_EQ(notes[1], long_note);
    EXPECT_EQ(notes[1200], "");
    EXPECT_TRUE(logs.contains(nv::log::Level::Warn, "Sheet \"setlist\": "));
    EXPECT_TRUE(logs.contains(nv::log::Level::Warn, "not kept: over the limit of 64 MiB"));
}

struct PrefixCase {
    const char* name;
    std::string root;      // the root element's start tag
    std::string declared;  // what our rewrite declares on it
    std::string table;     // how our table starts
};

// The document's prefixes for our namespaces, wherever it binds them around the sheets; one it
// does not bind is declared on its root element (where Gnumeric reads declarations) under a
// prefix the document does not use.
TEST(OdsKeep, OurSheetsTakeTheDocumentsPrefixes) {
    const std::string o = kOfficeNs, t = kTableNs, x = kTextNs;
    const PrefixCase cases[] = {
        {"other prefixes", "<o:document-content xmlns:o=\"" + o + "\" xmlns:t=\"" + t + "\" xmlns:x=\"" + x + "\">", "",
         "<t:table t:name=\"setlist\">"},
        {"text unbound", "<o:document-content xmlns:o=\"" + o + "\" xmlns:t=\"" + t + "\">",
         " xmlns:text=\"" + x + "\"", "<t:table t:name=\"setlist\">"},
        {"text prefix taken", "<o:document-content xmlns:o=\"" + o + "\" xmlns:t=\"" + t + "\" xmlns:text=\"urn:x\">",
         " xmlns:text1=\"" + x + "\"", "<t:table t:name=\"setlist\">"},
        {"office as the default namespace",
         "<document-content xmlns=\"" + o + "\" xmlns:table=\"" + t + "\" xmlns:text=\"" + x + "\">",
         " xmlns:office=\"" + o + "\"", "<table:table table:name=\"setlist\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bare = c.root.starts_with("<document");
        const std::string p = bare ? "" : "o:";
        const std::string body = "<" + p + "body><" + p + "spreadsheet></" + p + "spreadsheet></" + p + "body></" + p +
                                 "document-content>";
        const auto written =
            ods::rewrite_workbook(workbook_of("<?xml version=\"1.0\"?>" + c.root + body),
                                  {setlist_of(std::vector<std::string>{"A", "B"})});
        ASSERT_TRUE(written.has_value()) << written.error().message;
        const std::string rewritten = content_of(*written);
        const std::string root = c.root.substr(0, c.root.size() - 1) + c.declared + ">";
        EXPECT_TRUE(rewritten.starts_with("<?xml version=\"1.0\"?>" + root + "<" + p + "body><" + p + "spreadsheet>" +
                                          c.table))
            << rewritten;
        EXPECT_EQ(column(*written, 0), (std::vector<std::string>{"Track", "A", "B"}));
        nv::test::TempDir dir;
        nv::test::write_file(dir / "content.xml", rewritten);
        EXPECT_EQ(nv::test::python_reads_xml("ods", dir / "content.xml"),
                  nlohmann::json(std::vector<std::string>{"A", "B"}));
    }
}

}  // namespace

namespace {

TEST(OdsKeep, AHeaderRowLibreOfficeRepeatsOnEachPageStaysInItsWrapper) {
    const std::string header = "<table:table-header-rows><table:table-row>" + text_cell("Track") +
                               text_cell("Timecode") + text_cell("Notes") +
                               "</table:table-row></table:table-header-rows>";
    auto written = ods::rewrite_workbook(workbook_of(content_with(header + row("A", "na") + row("B", "nb"))),
                                         {setlist_of({"B", "A", "C"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // Twice: the wrapper written by the program is found again.
    written = ods::rewrite_workbook(*written, {setlist_of({"B", "A", "C"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    const std::string xml = content_of(*written);
    const auto open = xml.find("<table:table-header-rows>"), close = xml.find("</table:table-header-rows>");
    ASSERT_NE(open, std::string::npos) << xml;
    ASSERT_NE(close, std::string::npos) << xml;
    const std::string inside = xml.substr(open, close - open);
    EXPECT_NE(inside.find("Notes"), std::string::npos) << "the header row is inside it";
    EXPECT_EQ(inside.find("<text:p>B</text:p>"), std::string::npos) << "and no data row";
    EXPECT_EQ(xml.find("<table:table-header-rows>", open + 1), std::string::npos);
    EXPECT_EQ(column(*written, 2), (std::vector<std::string>{"Notes", "nb", "na", ""}));
}

}  // namespace

namespace {

TEST(OdsKeep, FormulaRowsMoveWithTheirRow) {
    struct Case {
        const char* formula;  // in row 2 of the file
        const char* moved;    // the same row written as row 4
    };
    const std::vector<Case> cases = {
        {"of:=[.B2]*2", "of:=[.B4]*2"},
        {"of:=SUM([.A2:.B3])+[.$B$2]+[.B$2]", "of:=SUM([.A4:.B5])+[.$B$2]+[.B$2]"},
        {"of:=[$setlist.B2]&[$'other sheet'.B2]&[$Other.B2]", "of:=[$setlist.B4]&[$'other sheet'.B2]&[$Other.B2]"},
        {"of:=&quot;[.B2]&quot;&amp;[.B2]", "of:=&quot;[.B2]&quot;&amp;[.B4]"},
        {"of:=SUM([.2:.3])", "of:=SUM([.4:.5])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const std::string xml = std::string("<table:table-cell table:formula=\"") + c.formula + "\"/>";
        EXPECT_EQ(ods::move_formula_rows(xml, 2, "setlist"),
                  std::string("<table:table-cell table:formula=\"") + c.moved + "\"/>");
        EXPECT_EQ(ods::move_formula_rows(ods::move_formula_rows(xml, 2, "Setlist"), -2, "setlist"), xml);
    }
    // Moved above the first row: the reference is gone, as LibreOffice shows it.
    EXPECT_EQ(ods::move_formula_rows("<c table:formula=\"of:=[.B2]*2\"/>", -2, "setlist"),
              "<c table:formula=\"of:=#REF!*2\"/>");

    // Through the rewrite: each row's own-row formula in a person's column follows it through a
    // re-sort, an added row and a removed one, and a second rewrite.
    const auto formula_row = [](const std::string& title, int at) {
        return "<table:table-row>" + text_cell(title) + text_cell("00:00:01:00") +
               "<table:table-cell table:formula=\"of:=LEN([.A" + std::to_string(at) +
               "])\" office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p></table:table-cell>"
               "</table:table-row>";
    };
    const std::string header =
        "<table:table-row>" + text_cell("Track") + text_cell("Timecode") + text_cell("Len") + "</table:table-row>";
    auto written = ods::rewrite_workbook(
        workbook_of(content_with(header + formula_row("A", 2) + formula_row("B", 3) + formula_row("C", 4))),
        {setlist_of({"new", "C", "A"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    written = ods::rewrite_workbook(*written, {setlist_of({"A", "newer", "new", "C"})});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    const std::string xml = content_of(*written);
    for (const auto& [title, at] : std::vector<std::pair<std::string, int>>{{"A", 2}, {"C", 5}}) {
        const auto row_at = xml.find("<text:p>" + title + "</text:p>");
        ASSERT_NE(row_at, std::string::npos) << xml;
        const auto formula = xml.find("table:formula=\"", row_at);
        const std::string want = "table:formula=\"of:=LEN([.A" + std::to_string(at) + "])\"";
        EXPECT_EQ(xml.substr(formula, want.size()), want) << title;
    }
}

}  // namespace

namespace {

TEST(OdsKeep, ReferencesFromOtherSheetsToRowsThatMoveAreLogged) {
    const std::string header = "<table:table-row>" + text_cell("Track") + text_cell("Timecode") + "</table:table-row>";
    const std::string notes =
        "<table:table table:name=\"notes\"><table:table-row><table:table-cell "
        "table:formula=\"of:=[$setlist.A3]\" office:value-type=\"string\"><text:p>B</text:p></table:table-cell>"
        "</table:table-row></table:table>";
    auto content = content_with(header + row("A") + row("B"));
    content.insert(content.find("<table:table table:name=\"setlist\">"), notes);
    struct Case {
        const char* what;
        std::vector<std::string> titles;
        std::size_t lines;
    };
    for (const Case& c : {Case{"rows in place", {"A", "B", "C"}, 0u}, Case{"a row added before", {"X", "A", "B"}, 1u},
                          Case{"a row removed", {"B"}, 1u}}) {
        SCOPED_TRACE(c.what);
        nv::log::ScopedCapture logs;
        const auto written = ods::rewrite_workbook(workbook_of(content), {setlist_of(c.titles)});
        ASSERT_TRUE(written.has_value()) << written.error().message;
        EXPECT_EQ(logs.contains(nv::log::Level::Warn,
                                "Sheet \"setlist\": its rows moved in this write, and formulas or "
                                "named ranges elsewhere in the workbook refer to its rows"),
                  c.lines == 1);
    }
}

}  // namespace
