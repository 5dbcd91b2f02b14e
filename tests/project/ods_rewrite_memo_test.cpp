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

// A show's edits: cues added, removed, moved and relabelled, a track of more cues than one block,
// titles renamed, a list emptied and filled again.
const std::vector<Lists> kSteps = {
    {{"One", "Two"}, {{"A", {1, 2, 3}}, {"B", {4, 5}}, {"C", ids(100, 1300)}}},
    {{"One", "Two", "Three"}, {{"A", {1, 2, 3}}, {"B", {4, 5, 6}}, {"C", ids(100, 1300)}}},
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
    std::string base;     // empty: a workbook the program starts
    bool memorable;       // nothing of a person's in our sheets: rewrites after the first are spared the read
};

std::vector<Making> makings() {
    const std::string other = "<table:table table:name=\"budget\"><table:table-column/><table:table-row>" +
                              cell("1") + "</table:table-row></table:table>";
    const std::string named =
        "<table:named-expressions><table:named-range table:name=\"total\" "
        "table:cell-range-address=\"$budget.$A$1\"/></table:named-expressions>";
    const std::string setlist_head = "<table:table-row>" + cell("Track") + cell("Timecode") + "</table:table-row>";
    return {
        {"the program's own", "", true},
        {"another program's prefixes, a sheet of its own and named ranges",
         workbook_of(
             "<?xml version=\"1.0\"?><o:document-content xmlns:o=\"" + kOfficeNs + "\" xmlns:t=\"" +
             kTableNs + "\" xmlns:x=\"" + kTextNs +
             "\"><o:body><o:spreadsheet><t:table t:name=\"Setlist\" t:style-name=\"ta1\" t:print=\"false\">"
             "<t:table-header-columns><t:table-column t:style-name=\"co1\"/></t:table-header-columns>"
             "<t:table-column/><t:table-row><t:table-cell o:value-type=\"string\"><x:p>Track</x:p></t:table-cell>"
             "</t:table-row></t:table><t:table t:name=\"budget\"><t:table-column/></t:table>"
             "<t:named-expressions/></o:spreadsheet></o:body></o:document-content>"),
         true},
        {"header rows repeated, a declaration on the table, a child after the rows, columns ours then a gap",
         workbook_of(root(ours_bound() + " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"",
                          other + "<table:table table:name=\"setlist\" xmlns:foo=\"urn:foo\" foo:x=\"1\">"
                                  "<table:table-column table:number-columns-repeated=\"3\"/><table:table-header-rows>" +
                              setlist_head + "</table:table-header-rows><table:table-row>" + cell("Old") +
                              "</table:table-row><calcext:conditional-formats/></table:table>" + named)),
         true},
        {"a spreadsheet binding none of our namespaces on its root",
         workbook_of("<?xml version=\"1.0\"?><office:document-content xmlns:office=\"" + kOfficeNs +
                     "\"><office:body><office:spreadsheet><table:table xmlns:table=\"" + kTableNs +
                     "\" table:name=\"notes\"><table:table-column/></table:table></office:spreadsheet></office:body>"
                     "</office:document-content>"),
         true},
        {"a person's notes beside our setlist",
         workbook_of(root(ours_bound(), "<table:table table:name=\"setlist\"><table:table-column/>"
                                        "<table:table-row>" +
                                            cell("Track") + cell("Timecode") + cell("Notes") +
                                            "</table:table-row><table:table-row>" + cell("One") + cell("x") +
                                            cell("a note") + "</table:table-row></table:table>")),
         false},
        {"a formatted row in our cue list",
         workbook_of(root(ours_bound(), "<table:table table:name=\"cuelist\"><table:table-column/>"
                                        "<table:table-row table:style-name=\"ro2\">" +
                                            cell("Track") + cell("Time") + cell("Beatgrid") + cell("Label") +
                                            cell("Beat") + cell("Id") + "</table:table-row></table:table>")),
         false},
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
        // The first write adds sheets of ours, the second reads the file as written, the rest need not.
        const std::size_t spared = kSteps.size() - 2;
        EXPECT_EQ(ods::rewrites_recalled().rewrites - recalled.rewrites, making.memorable ? spared : 0);
        // What a step left as it was is copied: the third leaves A and the first block of C, the
        // relabelling D.
        EXPECT_EQ(ods::rewrites_recalled().blocks - recalled.blocks, making.memorable ? 3u : 0u);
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
