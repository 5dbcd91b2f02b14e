// A rewrite of a workbook another program made: our sheets are written anew, everything else
// passes through byte for byte, and what that program formatted in our sheets stays on the
// cells we keep. Files made here, and one made by LibreOffice and read back by it.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ods_zip.h"
#include "project/workbook.h"
#include "soffice.h"
#include "testsupport/temp_dir.h"
#include "xml_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

using Members = std::vector<std::pair<std::string, std::string>>;

// Every member of an archive, in order, as stored names and inflated bytes.
Members members_of(const fs::path& file) {
    Members out;
    int err = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, data.data(), data.size());
            zip_fclose(f);
        }
        out.emplace_back(st.name, std::move(data));
    }
    zip_discard(archive);
    return out;
}

// The same members in the same order, each byte for byte, but content.xml, which is new and
// goes last (so that it is deflated at the level the writer sets).
void expect_kept_but_content(const Members& after, const Members& before) {
    ASSERT_EQ(after.size(), before.size());
    Members others;
    for (const auto& m : before)
        if (m.first != "content.xml") others.push_back(m);
    ASSERT_EQ(after.back().first, "content.xml");
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(after[i].first, others[i].first);
        EXPECT_EQ(after[i].second, others[i].second) << after[i].first;
    }
}

const std::string& member(const Members& members, const std::string& name) {
    static const std::string none;
    for (const auto& [n, data] : members)
        if (n == name) return data;
    return none;
}

// The XML of the sheet named `name`, as written (the first table element of that name).
std::string table_xml(const std::string& content, const std::string& prefix, const std::string& name) {
    const auto named = content.find(" " + prefix + ":name=\"" + name + "\"");
    if (named == std::string::npos) return {};
    const auto start = content.rfind("<" + prefix + ":table ", named);
    const std::string end_tag = "</" + prefix + ":table>";
    const auto end = content.find(end_tag, named);
    if (start == std::string::npos || end == std::string::npos) return {};
    return content.substr(start, end + end_tag.size() - start);
}

// A style of that family whose properties hold `property`, in a document LibreOffice wrote.
bool style_has(const std::string& document, const std::string& name, const std::string& family,
               const std::string& property) {
    return std::regex_search(document,
                             std::regex("<style:style style:name=\"" + name + "\" style:family=\"" + family +
                                        "\"[^>]*>\\s*(<[^/][^>]*>\\s*)*<style:[a-z-]+-properties [^>]*" + property));
}

ProjectSheets edited_project() {
    ProjectSheets project;
    project.setlist.add_track("New title", 2.0);
    project.setlist.add_track("Second", 4.0);
    project.cues["New title"].push_back(CueEntry{"drop", 1.5, 3, 0, true});
    project.project_name = "Show";
    return project;
}

// A workbook in another program's style: its own prefixes, a sheet of its own with a formula, a
// merged cell and a note, our "setlist" formatted, named ranges after the sheets, and members
// beside content.xml.
const std::string kForeignContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:s=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" o:version=\"1.3\">"
    "<o:automatic-styles><s:style s:name=\"co1\" s:family=\"table-column\"/><s:style s:name=\"ce1\" "
    "s:family=\"table-cell\"/><s:style s:name=\"ro1\" s:family=\"table-row\"/></o:automatic-styles>"
    "<o:body><o:spreadsheet>\n"
    "<t:table t:name=\"budget\" t:style-name=\"ta1\"><t:table-column t:number-columns-repeated=\"3\"/>"
    "<t:table-row><t:table-cell o:value-type=\"float\" o:value=\"1\"><x:p>1</x:p></t:table-cell>"
    "<t:table-cell t:number-columns-spanned=\"2\" o:value-type=\"string\"><x:p>Merged</x:p></t:table-cell>"
    "<t:covered-table-cell/></t:table-row><t:table-row><t:table-cell t:formula=\"of:=SUM([.A1])\" "
    "o:value-type=\"float\" o:value=\"1\"><o:annotation><x:p>A note</x:p></o:annotation><x:p>1</x:p>"
    "</t:table-cell></t:table-row></t:table>\n"
    "<t:table t:name=\"setlist\" t:style-name=\"ta1\"><t:table-header-columns><t:table-column "
    "t:style-name=\"co1\" t:default-cell-style-name=\"Default\"/></t:table-header-columns><t:table-column/>"
    "<t:table-row t:style-name=\"ro1\"><t:table-cell o:value-type=\"string\"><x:p>Track</x:p></t:table-cell>"
    "</t:table-row><t:table-row t:style-name=\"ro1\" t:number-rows-repeated=\"2\"><t:table-cell "
    "t:style-name=\"ce1\" o:value-type=\"string\"><x:p>Old</x:p></t:table-cell><t:table-cell/></t:table-row>"
    "</t:table>\n"
    "<t:named-expressions><t:named-range t:name=\"total\" t:cell-range-address=\"$budget.$A$1\"/>"
    "</t:named-expressions></o:spreadsheet></o:body></o:document-content>\n";

const Members kForeignMembers = {
    {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
    {"styles.xml",
     "<?xml version=\"1.0\"?><office:document-styles "
     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"},
    {"content.xml", kForeignContent},
    {"meta.xml",
     "<?xml version=\"1.0\"?><office:document-meta "
     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"},
    {"settings.xml",
     "<?xml version=\"1.0\"?><office:document-settings "
     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"},
    {"Pictures/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    {"META-INF/manifest.xml",
     "<?xml version=\"1.0\"?><manifest:manifest "
     "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>"},
};

}  // namespace

TEST(OdsRewrite, OnlyOurSheetsChangeAndTheirFormattingStaysOnTheCellsKept) {
    TempDir dir;
    const auto path = dir / "project.ods";
    write_file(path, nv::test::make_zip(kForeignMembers));
    ASSERT_TRUE(write_project_sheets(path, edited_project()).has_value());

    const auto after = members_of(path);
    expect_kept_but_content(after, kForeignMembers);
    const std::string& content = member(after, "content.xml");
    // Everything up to the first sheet, the other sheet and what follows the sheets are the bytes they were.
    const auto head = kForeignContent.substr(0, kForeignContent.find("<t:table "));
    EXPECT_TRUE(content.starts_with(head));
    EXPECT_NE(content.find(table_xml(kForeignContent, "t", "budget")), std::string::npos);
    EXPECT_TRUE(content.ends_with(kForeignContent.substr(kForeignContent.find("<t:named-expressions>"))));
    EXPECT_EQ(content.find("Old"), std::string::npos);

    // Python's XML reader takes it as we do.
    write_file(dir / "content.xml", content);
    EXPECT_EQ(nv::test::python_reads_xml("ods", dir / "content.xml"),
              nlohmann::json(std::vector<std::string>{"New title", "Second"}));

    // Ours come after the other sheets, in the order written; the file's own prefixes still hold.
    const auto workbook = read_ods_workbook(path).value();
    std::vector<std::string> names;
    for (const auto& sheet : workbook.sheets) names.push_back(sheet.name);
    EXPECT_EQ(names, (std::vector<std::string>{"budget", "cuelist", "setlist", "meta"}));
    EXPECT_EQ(read_setlist_sheet(path, 30).titles, (std::vector<std::string>{"New title", "Second"}));
    EXPECT_EQ(read_meta_sheet(path)->project_name, "Show");

    // Written with the file's own prefixes: the table's style and columns stay, and the header
    // row's style with it; the old rows went, and their cell styles with them.
    const std::string setlist = table_xml(content, "t", "setlist");
    EXPECT_TRUE(setlist.starts_with(
        "<t:table t:name=\"setlist\" t:style-name=\"ta1\"><t:table-header-columns><t:table-column "
        "t:style-name=\"co1\" t:default-cell-style-name=\"Default\"/></t:table-header-columns><t:table-column/>"
        "<t:table-row t:style-name=\"ro1\"><t:table-cell o:value-type=\"string\"><x:p>Track</x:p>"))
        << setlist;
    EXPECT_NE(setlist.find("<t:table-row><t:table-cell o:value-type=\"string\"><x:p>New title</x:p>"),
              std::string::npos)
        << setlist;
    EXPECT_EQ(setlist.find("ce1"), std::string::npos) << setlist;
    EXPECT_EQ(content.find("xmlns:table="), std::string::npos);

    // A second rewrite changes nothing more.
    const auto first = read_file(path);
    ASSERT_TRUE(write_project_sheets(path, edited_project()).has_value());
    EXPECT_EQ(member(members_of(path), "content.xml"), content);
    EXPECT_EQ(first.size(), read_file(path).size());
}

TEST(OdsRewrite, AnEmptySpreadsheetAndAMissingFileTakeOurSheets) {
    TempDir dir;
    const auto path = dir / "empty.ods";
    write_file(path,
               nv::test::make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"content.xml",
                                    "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                                    "<o:body><o:spreadsheet/></o:body></o:document-content>"}}));
    ASSERT_TRUE(write_project_sheets(path, edited_project()).has_value());
    EXPECT_EQ(read_setlist_sheet(path, 30).titles, (std::vector<std::string>{"New title", "Second"}));
    EXPECT_NE(member(members_of(path), "content.xml").find("</o:spreadsheet>"), std::string::npos);

    const auto fresh = dir / "fresh.ods";
    ASSERT_TRUE(write_project_sheets(fresh, edited_project()).has_value());
    const auto members = members_of(fresh);
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members[0].first, "mimetype");
    EXPECT_EQ(read_cuelist_sheet(fresh).cues, edited_project().cues);
    // A file we wrote is written again as it was: our prefixes hold there, nothing is declared twice.
    const std::string written = member(members, "content.xml");
    ASSERT_TRUE(write_project_sheets(fresh, edited_project()).has_value());
    EXPECT_EQ(member(members_of(fresh), "content.xml"), written);
    EXPECT_EQ(written.find(" xmlns:table=", written.find(" xmlns:table=") + 1), std::string::npos);
}

// LibreOffice's own workbook, as a person would have it after adding a sheet of their own and
// formatting ours, a note, a Notes column, a validation and a conditional format in it; our
// rewrite re-sorts the setlist and removes a row, and LibreOffice reads the result.
TEST(OdsRewrite, LibreOfficeFormulasMergesNotesAndStylesSurviveOurRewrite) {
    const auto soffice = nv::test::find_soffice();
    ASSERT_FALSE(soffice.empty()) << "LibreOffice (soffice) is installed by scripts/setup";
    TempDir dir;
    write_file(dir / "project.fods", R"fods(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="3.1in"/></style:style>
  <style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default"><style:table-cell-properties fo:background-color="#ffcc00"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:content-validations><table:content-validation table:name="val1" table:condition="of:cell-content-text-length()&lt;=11" table:allow-empty-cell="true" table:base-cell-address="setlist.B2"/></table:content-validations>
  <table:table table:name="setlist">
   <table:table-column table:style-name="co1"/><table:table-column/>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Track</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Timecode</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Notes</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Old title</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>00:00:01:00</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>gone with its row</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Second</text:p></table:table-cell><table:table-cell table:content-validation-name="val1" office:value-type="string"><text:p>00:00:04:00</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell table:style-name="ce1" office:value-type="string"><office:annotation><dc:date>2024-03-09T10:00:00</dc:date><text:p>Opener</text:p></office:annotation><text:p>New title</text:p></table:table-cell><table:table-cell table:content-validation-name="val1" office:value-type="string"><text:p>00:00:09:00</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>bring cables</text:p></table:table-cell></table:table-row>
   <calcext:conditional-formats><calcext:conditional-format calcext:target-range-address="setlist.A2:setlist.A10"><calcext:condition calcext:apply-style-name="Accent" calcext:value="begins-with(&quot;New&quot;)" calcext:base-cell-address="setlist.A2"/></calcext:conditional-format></calcext:conditional-formats>
  </table:table>
  <table:table table:name="budget">
   <table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell><table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="1" office:value-type="string"><text:p>Merged</text:p></table:table-cell><table:covered-table-cell/></table:table-row>
   <table:table-row><table:table-cell office:value-type="float" office:value="2"><office:annotation draw:style-name="gr1" svg:width="28mm" svg:height="10mm" svg:x="20mm" svg:y="0mm"><dc:date>2024-03-09T10:00:00</dc:date><text:p>A note</text:p></office:annotation><text:p>2</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell table:formula="of:=SUM([.A1:.A2])" office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Styled</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)fods");
    ASSERT_TRUE(nv::test::soffice_convert(soffice, dir / "profile", "ods", dir / "made", dir / "project.fods"))
        << read_file(dir / "soffice.txt");
    const auto path = dir / "made" / "project.ods";
    const auto before = members_of(path);
    ASSERT_FALSE(before.empty()) << read_file(dir / "soffice.txt");

    ASSERT_TRUE(write_project_sheets(path, edited_project()).has_value());
    const auto after = members_of(path);
    expect_kept_but_content(after, before);
    const std::string budget = table_xml(member(before, "content.xml"), "table", "budget");
    ASSERT_FALSE(budget.empty());
    EXPECT_NE(member(after, "content.xml").find(budget), std::string::npos);

    // LibreOffice reads it back: the other sheet whole, our sheet with the edit and its formatting.
    // (Its own save of what it read: its flat export leaves notes out.)
    ASSERT_TRUE(nv::test::soffice_convert(soffice, dir / "profile", "ods", dir / "back", path))
        << read_file(dir / "soffice.txt");
    const std::string flat = member(members_of(dir / "back" / "project.ods"), "content.xml");
    const std::string back_budget = table_xml(flat, "table", "budget");
    EXPECT_NE(back_budget.find("table:formula=\"of:=SUM([.A1:.A2])\" office:value-type=\"float\" office:value=\"3\""),
              std::string::npos)
        << back_budget;
    EXPECT_NE(back_budget.find("table:number-columns-spanned=\"2\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(back_budget, std::regex("<office:annotation[^>]*>[\\s\\S]*>A note</")))
        << back_budget;
    std::smatch style;
    ASSERT_TRUE(std::regex_search(back_budget, style,
                                  std::regex("table:style-name=\"(ce[0-9]+)\"[^>]*>\\s*<text:p>Styled</text:p>")))
        << back_budget;
    EXPECT_TRUE(style_has(flat, style[1].str(), "table-cell", "fo:background-color=\"#ffcc00\""));

    // The re-sorted setlist: its first row keeps its style, note and Notes cell; the removed row
    // took its Notes cell with it.
    const std::string back_setlist = table_xml(flat, "table", "setlist");
    EXPECT_EQ(back_setlist.find("Old title"), std::string::npos);
    EXPECT_EQ(back_setlist.find("gone with its row"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        back_setlist, std::regex("<office:annotation[^>]*>[\\s\\S]*>Opener</[\\s\\S]*<text:p>New title</text:p>"
                                 "[\\s\\S]*<text:p>bring cables</text:p>[\\s\\S]*<text:p>Second</text:p>")))
        << back_setlist;
    // Both timecodes keep their validation, the one changed and the one not, and the titles their
    // conditional format.
    const std::regex validated("table:content-validation-name=\"val1\"[^>]*>\\s*<text:p>00:00:0[24]:00<");
    EXPECT_EQ(std::distance(std::sregex_iterator(back_setlist.begin(), back_setlist.end(), validated),
                            std::sregex_iterator()),
              2)
        << back_setlist;
    EXPECT_NE(back_setlist.find("calcext:target-range-address=\"setlist.A2:setlist.A10\""), std::string::npos)
        << back_setlist;
    ASSERT_TRUE(std::regex_search(back_setlist, style,
                                  std::regex("table:style-name=\"(ce[0-9]+)\"[^>]*>(<office:annotation[\\s\\S]*?</office:annotation>)?"
                                             "\\s*<text:p>New title</text:p>")))
        << back_setlist;
    EXPECT_TRUE(style_has(flat, style[1].str(), "table-cell", "fo:background-color=\"#ffcc00\""));
    EXPECT_NE(back_setlist.find("<text:p>Second</text:p>"), std::string::npos);
    ASSERT_TRUE(
        std::regex_search(back_setlist, style, std::regex("<table:table-column table:style-name=\"(co[0-9]+)\"")));
    EXPECT_TRUE(style_has(flat, style[1].str(), "table-column", "style:column-width=\"3.1in\""));
}
