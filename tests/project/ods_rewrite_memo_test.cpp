// A rewrite of a file it wrote itself writes what a rewrite that reads the file writes: each step
// of a show's edits, from workbooks of several makings, compared with the same steps read afresh.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ods_zip.h"
#include "project/ods_rewrite.h"
#include "project/ods_rewrite_memo.h"
#include "project/workbook.h"

namespace {

using namespace nv::project;
using nv::test::content_of;

const std::string kOfficeNs(ods::kOfficeNs), kTableNs(ods::kTableNs), kTextNs(ods::kTextNs);

std::string workbook_of(const std::string& content) {
    return nv::test::make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                               {"styles.xml", "<?xml version=\"1.0\"?><s/>"},
                               {"content.xml", content}});
}

// One state of the lists: setlist titles, cue Ids by track, and a label given to cue 2.
struct Lists {
    std::vector<std::string> titles;
    std::map<std::string, std::vector<int>> cues;
    std::string relabel = {};
};

std::vector<ods::NewSheet> sheets_of(const Lists& lists) {
    ods::Sheet setlist{"setlist", {}};
    setlist.append_row({ods::Cell::text("Track"), ods::Cell::text("Timecode")});
    for (const auto& title : lists.titles) setlist.append_row({ods::Cell::text(title), ods::Cell::text("00:00:01:00")});
    auto cues = std::make_shared<nv::msg::CueMap>();
    for (const auto& [title, ids] : lists.cues)
        for (const int id : ids)
            (*cues)[title].push_back(CueEntry{id == 2 && !lists.relabel.empty() ? lists.relabel : "cue & <" + std::to_string(id) + ">",
                                              id * 1.5, 0, static_cast<std::uint32_t>(id), true});
    ods::Sheet meta{"meta", {}};
    meta.append_row({ods::Cell::text("Key"), ods::Cell::text("Value")});
    meta.append_row({ods::Cell::text("project_name"), ods::Cell::text("Show")});
    return {made_sheet(setlist), cuelist_new_sheet(std::move(cues)), made_sheet(meta)};
}

std::vector<int> ids(int from, int to) {
    std::vector<int> out;
    for (int id = from; id <= to; ++id) out.push_back(id);
    return out;
}

// A show's edits: cues added, removed, moved and relabelled (a cue a person commented on too), a track of more cues than one block,
// titles renamed, a list emptied and filled again.
const std::vector<Lists> kSteps = {
    {{"One", "Two"}, {{"A", {1, 2, 3}}, {"B", {4, 5}}, {"C", ids(100, 1300)}}},
    {{"One", "Two", "Three"}, {{"A", {1, 2, 3}}, {"B", {4, 5, 6}}, {"C", ids(100, 1300)}}},
    {{"One", "Two", "Three"}, {{"A", {1, 2, 3}}, {"B", {4, 5, 6}}, {"C", ids(100, 1300)}}, "cue & <2>, early"},
    {{"Three", "One"}, {{"A", {1, 2, 3}}, {"B", {4, 6}}, {"C", ids(100, 1301)}, {"D", {7}}}},
    {{}, {}},
    {{"Four"}, {{"A", {1, 2, 3}}, {"D", {7}}}},
    {{"Four"}, {{"A", {1, 2, 3}}, {"D", {7}}}, "relabelled"},
    {{"Four"}, {{"A", {1, 2, 3}}, {"D", {7, 8}}}},
};

std::string root(const std::string& declarations, const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + declarations +
           " office:version=\"1.3\"><office:automatic-styles/><office:body><office:spreadsheet>" + body +
           "</office:spreadsheet></office:body></office:document-content>";
}

std::string ours_bound() {
    return std::string("xmlns:office=\"") + kOfficeNs + "\" xmlns:table=\"" + kTableNs + "\" xmlns:text=\"" +
           kTextNs + "\"";
}

std::string cell(const std::string& text) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
}

struct Making {
    const char* name;
    std::string base;  // empty: a workbook the program starts
    // Of the seven steps, the rewrites spared the read, and the blocks of rows copied as written
    // (where our sheets hold a person's formulas, only where they do not move).
    std::size_t recalled, blocks;
    std::string kept = {};  // what a person added that the third step's write holds
};

// The program's own workbook as a person leaves it after editing it in LibreOffice: a Notes
// column on every cue row (a formula on some, relative to its own row), a comment and a style on
// a cue's label, a formatted row, and a number format that shows a cue's Id as "4.00".
std::string with_notes() {
    ods::forget_rewrites();
    auto written = ods::rewrite_workbook({}, sheets_of(kSteps[0]));
    EXPECT_TRUE(written.has_value());
    written = ods::rewrite_workbook(*written, sheets_of(kSteps[0]));
    EXPECT_TRUE(written.has_value());
    std::string content = content_of(*written);
    const auto table = content.find("<table:table table:name=\"cuelist\"");
    const auto table_end = content.find("</table:table>", table);
    std::string rows = content.substr(table, table_end - table);
    std::string edited;
    std::size_t at = 0;
    for (int row = 1;; ++row) {
        const auto end = rows.find("</table:table-row>", at);
        if (end == std::string::npos) break;
        std::string xml = rows.substr(at, end - at);
        if (xml.find(">cue &amp; &lt;2&gt;<") != std::string::npos) {
            const std::string label = "<table:table-cell office:value-type=\"string\"><text:p>cue &amp; &lt;2&gt;";
            xml.replace(xml.find(label), label.size(),
                        "<table:table-cell office:value-type=\"string\" table:style-name=\"ce7\"><office:annotation>"
                        "<text:p>cue it early</text:p></office:annotation><text:p>cue &amp; <text:span "
                        "text:style-name=\"T1\">&lt;2&gt;</text:span>");
        }
        if (xml.find(">cue &amp; &lt;4&gt;<") != std::string::npos) {
            xml.replace(xml.find("<table:table-row>"), 17, "<table:table-row table:style-name=\"ro3\">");
            const std::string id = "office:value=\"4\"><text:p>4</text:p>";
            xml.replace(xml.find(id), id.size(), "office:value=\"4\" table:style-name=\"ce2\"><text:p>4.00</text:p>");
        }
        if (row == 1)
            xml += cell("Notes");
        else if (row % 3 == 0)
            xml += "<table:table-cell table:formula=\"of:=[.F" + std::to_string(row) +
                   "]*2\" office:value-type=\"float\" office:value=\"0\"><text:p>0</text:p></table:table-cell>";
        else
            xml += cell("note " + std::to_string(row));
        edited += xml;
        edited += "</table:table-row>";
        at = end + std::string_view("</table:table-row>").size();
    }
    edited += rows.substr(at);
    content.replace(table, table_end - table, edited);
    ods::forget_rewrites();
    return workbook_of(content);
}

std::vector<Making> makings() {
    const std::string other = "<table:table table:name=\"budget\"><table:table-column/><table:table-row>" +
                              cell("1") + "</table:table-row></table:table>";
    const std::string named =
        "<table:named-expressions><table:named-range table:name=\"total\" "
        "table:cell-range-address=\"$budget.$A$1\"/></table:named-expressions>";
    const std::string setlist_head = "<table:table-row>" + cell("Track") + cell("Timecode") + "</table:table-row>";
    return {
        {"the program's own", "", 6, 5},
        {"another program's prefixes, a sheet of its own and named ranges",
         workbook_of(
             "<?xml version=\"1.0\"?><o:document-content xmlns:o=\"" + kOfficeNs + "\" xmlns:t=\"" +
             kTableNs + "\" xmlns:x=\"" + kTextNs +
             "\"><o:body><o:spreadsheet><t:table t:name=\"Setlist\" t:style-name=\"ta1\" t:print=\"false\">"
             "<t:table-header-columns><t:table-column t:style-name=\"co1\"/></t:table-header-columns>"
             "<t:table-column/><t:table-row><t:table-cell o:value-type=\"string\"><x:p>Track</x:p></t:table-cell>"
             "</t:table-row></t:table><t:table t:name=\"budget\"><t:table-column/></t:table>"
             "<t:named-expressions/></o:spreadsheet></o:body></o:document-content>"),
         6, 5},
        {"header rows repeated, a declaration on the table, a child after the rows, columns ours then a gap",
         workbook_of(root(ours_bound() + " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"",
                          other + "<table:table table:name=\"setlist\" xmlns:foo=\"urn:foo\" foo:x=\"1\">"
                                  "<table:table-column table:number-columns-repeated=\"3\"/><table:table-header-rows>" +
                              setlist_head + "</table:table-header-rows><table:table-row>" + cell("Old") +
                              "</table:table-row><calcext:conditional-formats/></table:table>" + named)),
         6, 5},
        {"a spreadsheet binding none of our namespaces on its root",
         workbook_of("<?xml version=\"1.0\"?><office:document-content xmlns:office=\"" + kOfficeNs +
                     "\"><office:body><office:spreadsheet><table:table xmlns:table=\"" + kTableNs +
                     "\" table:name=\"notes\"><table:table-column/></table:table></office:spreadsheet></office:body>"
                     "</office:document-content>"),
         6, 5},
        {"a person's notes beside our setlist",
         workbook_of(root(ours_bound(), "<table:table table:name=\"setlist\"><table:table-column/>"
                                        "<table:table-row>" +
                                            cell("Track") + cell("Timecode") + cell("Notes") +
                                            "</table:table-row><table:table-row>" + cell("One") + cell("x") +
                                            cell("a note") + "</table:table-row></table:table>")),
         5, 5},
        {"a formatted row in our cue list",
         workbook_of(root(ours_bound(), "<table:table table:name=\"cuelist\"><table:table-column/>"
                                        "<table:table-row table:style-name=\"ro2\">" +
                                            cell("Track") + cell("Time") + cell("Beatgrid") + cell("Label") +
                                            cell("Beat") + cell("Id") + "</table:table-row></table:table>")),
         6, 5},
        // A cue removed (the third step) and the list emptied drop rows that held notes: the
        // writes after them read the file.
        {"a person's Notes column on every cue row", with_notes(), 5, 5, "cue it early"},
    };
}

TEST(OdsRewriteMemo, AFileWrittenHereIsRewrittenAsAReadOfItWouldRewriteIt) {
    for (const auto& making : makings()) {
        SCOPED_TRACE(making.name);
        // Every step read from the file.
        std::vector<std::string> read_each_time;
        std::string file = making.base;
        for (const auto& step : kSteps) {
            ods::forget_rewrites();
            auto written = ods::rewrite_workbook(file, sheets_of(step));
            ASSERT_TRUE(written.has_value()) << written.error().message;
            file = std::move(*written);
            read_each_time.push_back(content_of(file));
        }
        EXPECT_NE(read_each_time[2].find(making.kept), std::string::npos);
        // The same steps with what the rewrite remembered of its own output.
        ods::forget_rewrites();
        const auto recalled = ods::rewrites_recalled();
        file = making.base;
        for (std::size_t i = 0; i < kSteps.size(); ++i) {
            SCOPED_TRACE(i);
            auto written = ods::rewrite_workbook(file, sheets_of(kSteps[i]));
            ASSERT_TRUE(written.has_value()) << written.error().message;
            file = std::move(*written);
            EXPECT_EQ(content_of(file), read_each_time[i]);
        }
        // The first write adds sheets of ours, the second reads the file as written, the rest need
        // not, but after a write that let go of a person's additions.
        EXPECT_EQ(ods::rewrites_recalled().rewrites - recalled.rewrites, making.recalled);
        // What a step left as it was is copied: the relabelling of a cue in A leaves B and both
        // blocks of C, the next step the first block of C (but where a person's formulas would
        // move with its rows), the relabelling in D that track.
        EXPECT_EQ(ods::rewrites_recalled().blocks - recalled.blocks, making.blocks);
        // Another list of sheets, or a file changed elsewhere, is read again.
        const std::size_t before = ods::rewrites_recalled().rewrites;
        auto setlist_only = sheets_of(kSteps[1]);
        setlist_only.resize(1);
        ASSERT_TRUE(ods::rewrite_workbook(file, setlist_only).has_value());
        auto changed = content_of(file);
        changed.replace(changed.find(">Show<"), 6, ">Shows<");
        ASSERT_TRUE(ods::rewrite_workbook(workbook_of(changed), sheets_of(kSteps[1])).has_value());
        EXPECT_EQ(ods::rewrites_recalled().rewrites, before);
    }
}

}  // namespace

// A start learns its own file from the bytes it read: the first write after it is the write a
// read of the file makes, without the read; another's file, or other lists, teach nothing.
TEST(OdsRewriteMemo, AStartLearnsAFileItsWritesWouldWriteAsItIs) {
    for (const auto& making : makings()) {
        SCOPED_TRACE(making.name);
        ods::forget_rewrites();
        auto first = ods::rewrite_workbook(making.base, sheets_of(kSteps[0]));
        ASSERT_TRUE(first.has_value());
        auto file = ods::rewrite_workbook(*first, sheets_of(kSteps[1]));
        ASSERT_TRUE(file.has_value());
        ods::forget_rewrites();
        auto read = ods::rewrite_workbook(*file, sheets_of(kSteps[2]));
        ASSERT_TRUE(read.has_value());

        ods::forget_rewrites();
        EXPECT_FALSE(ods::learn_rewrite(*file, sheets_of(kSteps[2])));
        auto changed = content_of(*file);
        changed.replace(changed.find(">Show<"), 6, ">Shows<");
        EXPECT_FALSE(ods::learn_rewrite(workbook_of(changed), sheets_of(kSteps[1])));
        EXPECT_TRUE(ods::learn_rewrite(*file, sheets_of(kSteps[1])));
        EXPECT_FALSE(ods::learn_rewrite(*file, sheets_of(kSteps[1])));  // held already
        const auto recalled = ods::rewrites_recalled();
        auto learnt = ods::rewrite_workbook(*file, sheets_of(kSteps[2]));
        ASSERT_TRUE(learnt.has_value());
        EXPECT_EQ(content_of(*learnt), content_of(*read));
        EXPECT_EQ(ods::rewrites_recalled().rewrites - recalled.rewrites, 1u);
        EXPECT_GT(ods::rewrites_recalled().blocks - recalled.blocks, 0u);
    }
}
