#include "project/ods.h"

#include <gtest/gtest.h>

#include <regex>

#include "ods_zip.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"

using namespace nv::project;
using nv::test::make_zip;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

namespace {

const std::string kHead =
    "<?xml version=\"1.0\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>";
const std::string kTail = "</office:spreadsheet></office:body></office:document-content>";

std::string one_cell(const std::string& cell_xml) {
    return kHead + "<table:table table:name=\"s\"><table:table-row>" + cell_xml + "</table:table-row></table:table>" +
           kTail;
}

}  // namespace

TEST(Ods, TextCellsSurviveByteForByte) {
    const std::string texts[] = {
        "",
        " ",
        "   ",
        "a b",
        "a  b",
        " lead and trail ",
        "\tindented\n\t\tmore\t",
        "\n",
        "\n\nblank lines\n\n",
        "win\r\nline\rend",
        "<x> & \"q\" 'a'",
        "ünï ✓ 日本",
        "  \t  mixed \t",
    };
    ods::Workbook workbook;
    ods::Sheet sheet{"s", {}};
    for (const auto& t : texts) sheet.append_row({ods::Cell::text(t)});
    workbook.sheets.push_back(sheet);
    const auto bytes = ods::write_workbook(workbook);
    ASSERT_TRUE(bytes.has_value());
    const auto back = ods::read_workbook(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error();
    const auto& rows = back->sheets.at(0).rows;
    ASSERT_EQ(rows.size(), std::size(texts));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].row.cell_at(0)->text_value(), texts[i]) << i;
}

TEST(Ods, TextThatXmlCannotCarryIsReplacedNotCorrupting) {
    ods::Workbook workbook;
    workbook.sheets.push_back({"bad \x01 name", {}});
    workbook.sheets[0].append_row({ods::Cell::text("bell\x07 and broken \xC3 utf8")});
    const auto back = ods::read_workbook(ods::write_workbook(workbook).value());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->sheets[0].name, "bad \uFFFD name");
    EXPECT_EQ(back->sheets[0].rows[0].row.cell_at(0)->text_value(), "bell\uFFFD and broken \uFFFD utf8");
}

TEST(Ods, ContainerStartsWithStoredMimetype) {
    const auto bytes = ods::write_workbook(ods::Workbook{}).value();
    // The fixed offsets other programs check: name at 30, content at 38, method "stored".
    ASSERT_GT(bytes.size(), 84u);
    EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
}

TEST(Ods, ReadsTextMarkup) {
    const auto workbook = ods::parse_content_xml(one_cell(
        "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"3\"/>b<text:tab/>c"
        "<text:span> d <text:s/></text:span><text:line-break/>e<office:annotation><text:p>note</text:p>"
        "</office:annotation></text:p><text:p>second</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"attr text\"><text:p>shown</text:p>"
        "</table:table-cell>"));
    ASSERT_TRUE(workbook.has_value()) << workbook.error();
    const auto& row = workbook->sheets[0].rows[0].row;
    EXPECT_EQ(row.cell_at(0)->text_value(), "a   b\tc d  \ne\nsecond");
    EXPECT_EQ(row.cell_at(1)->text_value(), "attr text");
}

TEST(Ods, ReadsCharacterDataAsXmlDefinesIt) {
    const struct {
        const char* cell_text;
        const char* text;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#x1F600;", "AB\U0001F600"},
        {"a\r\nb\rc", "a\nb\nc"},
        {"<![CDATA[<b>&amp;]]>!", "<b>&amp;!"},
        {"a<!-- <text:p>not a paragraph</text:p> -->b<?pi ?>c", "abc"},
    };
    for (const auto& c : cases) {
        const auto workbook =
            ods::parse_content_xml(one_cell(std::string("<table:table-cell office:value-type=\"string\"><text:p>") +
                                            c.cell_text + "</text:p></table:table-cell>"));
        ASSERT_TRUE(workbook.has_value()) << c.cell_text << ": " << workbook.error();
        EXPECT_EQ(workbook->sheets[0].rows[0].row.cell_at(0)->text_value(), c.text) << c.cell_text;
    }
    // In attributes white space becomes spaces; references keep their characters.
    const auto attrs = ods::parse_content_xml(
        one_cell("<table:table-cell office:value-type='string' office:string-value=\"a\tb\r\nc&#9;d&#10;\"/>"));
    ASSERT_TRUE(attrs.has_value()) << attrs.error();
    EXPECT_EQ(attrs->sheets[0].rows[0].row.cell_at(0)->text_value(), "a b c\td\n");
}

TEST(Ods, MalformedContentIsRefusedWithWhereItBroke) {
    const char* cells[] = {
        "<table:table-cell></table:table-celx>",
        "<table:table-cell><!-- never closed",
        "<table:table-cell office:value=1/>",
        "<table:table-cell office:value=\"1/>",
        "<table:table-cell><![CDATA[ open",
        "<table:table-cell",
        // References XML does not define are errors, not text.
        "<table:table-cell><text:p>&unknown;</text:p></table:table-cell>",
        "<table:table-cell><text:p>a & b</text:p></table:table-cell>",
        "<table:table-cell><text:p>&#xZZ;</text:p></table:table-cell>",
        "<table:table-cell><text:p>&#x110000;</text:p></table:table-cell>",
        "<table:table-cell office:value-type=\"float\" office:value=\"2\" office:value=\"3\"/>",
    };
    const std::regex where("^content\\.xml is not well-formed: 1:[0-9]+: .+");
    for (const char* cell : cells) {
        const auto workbook = ods::parse_content_xml(one_cell(cell));
        ASSERT_FALSE(workbook.has_value()) << cell;
        EXPECT_TRUE(std::regex_match(workbook.error(), where)) << workbook.error();
    }
}

TEST(Ods, CellKindsAndValues) {
    const auto workbook = ods::parse_content_xml(
        one_cell("<table:table-cell office:value-type=\"float\" office:value=\"1.5\"/>"
                 "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
                 "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-3\"/>"
                 "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
                 "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-01\"/>"
                 "<table:table-cell/>"
                 "<table:table-cell office:value-type=\"float\" office:value=\"1,5\"/>"));
    ASSERT_TRUE(workbook.has_value());
    const auto& row = workbook->sheets[0].rows[0].row;
    EXPECT_EQ(row.cell_at(0)->number_value(), 1.5);
    EXPECT_EQ(row.cell_at(1)->number_value(), 0.25);
    EXPECT_EQ(row.cell_at(2)->kind(), ods::CellKind::Number);
    EXPECT_EQ(row.cell_at(2)->number_value(), -3);
    EXPECT_TRUE(row.cell_at(3)->boolean_value());
    EXPECT_EQ(row.cell_at(4)->kind(), ods::CellKind::Other);
    EXPECT_EQ(row.cell_at(5)->kind(), ods::CellKind::Empty);
    EXPECT_EQ(row.cell_at(6)->number_value(), 0);
    EXPECT_EQ(row.cell_at(7), nullptr);
    // Values of every kind come back from a rewrite.
    const auto again = ods::parse_content_xml(ods::content_xml(*workbook));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->sheets[0].rows[0].row.cells.size(), row.cells.size());
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(*again->sheets[0].rows[0].row.cell_at(i), *row.cell_at(i)) << i;
}

TEST(Ods, RepeatsStayRunsAndAreCapped) {
    const auto workbook = ods::parse_content_xml(
        kHead +
        "<table:table table:name=\"big\">"
        "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell office:value-type=\"string\">"
        "<text:p>x</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"99999999999999\">"
        "<table:table-cell table:number-columns-repeated=\"4000000000\"/></table:table-row>"
        "<table:table-row><table:table-cell/></table:table-row>"
        "</table:table>" +
        kTail);
    ASSERT_TRUE(workbook.has_value()) << workbook.error();
    const auto& rows = workbook->sheets[0].rows;
    ASSERT_EQ(rows.size(), 2u);  // the row past the sheet's last row is dropped
    EXPECT_EQ(rows[0].repeat, 3u);
    EXPECT_EQ(rows[1].repeat, ods::kMaxRows - 3);
    EXPECT_EQ(rows[1].row.cells[0].repeat, ods::kMaxColumns);
}

TEST(Ods, HostileContentIsRefused) {
    // A space count far beyond any real cell is refused, not expanded.
    EXPECT_FALSE(ods::parse_content_xml(one_cell("<table:table-cell office:value-type=\"string\"><text:p>"
                                                 "<text:s text:c=\"4000000000\"/></text:p></table:table-cell>"))
                     .has_value());
    // No DTD processing: a document type declaration is refused, so no entity is ever fetched or expanded.
    const auto doctype = ods::parse_content_xml(
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
        one_cell("<table:table-cell office:value-type=\"string\"><text:p>&e;</text:p></table:table-cell>").substr(21));
    ASSERT_FALSE(doctype.has_value());
    EXPECT_TRUE(std::regex_match(doctype.error(),
                                 std::regex("content\\.xml 1:[0-9]+: a document type declaration is not allowed")))
        << doctype.error();
    EXPECT_FALSE(ods::parse_content_xml("<a>not closed").has_value());
    EXPECT_FALSE(ods::parse_content_xml("<?xml version=\"1.0\"?><office:document-content/>").has_value());
    EXPECT_FALSE(ods::read_workbook("PK\x03\x04garbage").has_value());
    EXPECT_FALSE(ods::read_workbook(make_zip({{"mimetype", "x"}})).has_value());
}

TEST(Ods, OversizedContentIsRefusedBeforeInflating) {
    const std::string huge(ods::kMaxContentBytes + 1, ' ');
    const auto result = ods::read_workbook(make_zip({{"content.xml", huge}}));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("larger than the limit"), std::string::npos) << result.error();
}

TEST(Ods, AWorkbookThatCouldNotBeReadBackIsNotWritten) {
    // One cell longer than a field may be.
    ods::Workbook workbook;
    workbook.sheets.push_back({"big", {}});
    workbook.sheets[0].append_row({ods::Cell::text(std::string(kMaxImportFieldBytes + 1, 'x'))});
    auto bytes = ods::write_workbook(workbook);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(),
              "sheet \"big\", row 1: a cell's text is longer than the limit of 65536 bytes it can be "
              "read back with");
    // Cells of the longest text, more of them than the limit of content.xml holds.
    workbook.sheets[0].rows.clear();
    const std::string longest(kMaxImportFieldBytes, 'x');
    for (std::uint64_t size = 0; size <= ods::kMaxWrittenContentBytes; size += longest.size())
        workbook.sheets[0].append_row({ods::Cell::text(longest)});
    bytes = ods::write_workbook(workbook);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_NE(bytes.error().find("larger than the limit"), std::string::npos) << bytes.error();
}

TEST(Ods, ReadsAWorkbookSavedByLibreOffice) {
    const std::filesystem::path fixture = std::filesystem::path(NV_PROJECT_FIXTURES) / "libreoffice_saved.ods";
    const auto cues = read_cuelist_sheet(fixture);
    EXPECT_EQ(cues.tracks, (std::vector<std::string>{"First Track", "Second"}));
    EXPECT_EQ(cues.cues.at("First Track"),
              (std::vector<CueEntry>{{"Intro  hit", 2.25, 4, 1, true}, {"", 10.5, 16, 0, false}}));
    EXPECT_EQ(cues.next_id, 3u);
    const auto setlist = read_setlist_sheet(fixture, 25);
    EXPECT_EQ(setlist.titles, (std::vector<std::string>{"First Track", "Second"}));
    EXPECT_DOUBLE_EQ(setlist.times[1], 300.48);
    EXPECT_EQ(read_meta_sheet(fixture)->project_name, "Saved by LibreOffice");
    EXPECT_EQ(read_scripts_sheet(fixture).value(),
              (ScriptMap{{1, "-- hit\nfunction x()\n    sendOSC(\"/a\",  1)\n\nend  "},
                         {GLOBAL_SCRIPT_ID, "function onBeat(d, b)\nend"}}));

    // Rewriting a sheet keeps the others, repeat counts and all, without expanding them.
    TempDir dir;
    const auto copy = dir / "project.ods";
    write_file(copy, read_file(fixture));
    ASSERT_TRUE(write_scripts_sheet(copy, {{7, "x"}}).has_value());
    const auto workbook = read_ods_workbook(copy);
    ASSERT_TRUE(workbook.has_value());
    const auto* notes = workbook->find("notes");
    ASSERT_NE(notes, nullptr);
    std::uint64_t rows = 0;
    for (const auto& run : notes->rows) rows += run.repeat;
    EXPECT_EQ(rows, ods::kMaxRows);
    EXPECT_LT(notes->rows.size(), 10u);
    EXPECT_EQ(notes->rows.back().row.cell_at(ods::kMaxColumns - 1)->text_value(), "corner");
    EXPECT_EQ(notes->rows.front().row.cell_at(1)->values,
              (std::vector<std::pair<std::string, std::string>>{{"date-value", "2024-03-09"}}));
}
