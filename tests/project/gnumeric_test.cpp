// Gnumeric as a second reference reader: its ssconvert reads our rewrite of a workbook whose
// prefixes are not LibreOffice's, every sheet of it, our cells included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ods_zip.h"
#include "project/workbook.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

// ssconvert <file> <out> with one CSV file a sheet (out.0, out.1, ...); what it says goes to `said`.
bool ssconvert_csv(const fs::path& file, const fs::path& out, const fs::path& said) {
    const std::string command = "/usr/bin/ssconvert -S -T Gnumeric_stf:stf_csv '" + file.string() + "' '" +
                                out.string() + "' >'" + said.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string kRoot =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"";

// A setlist with a Notes column in the person's prefixes.
const std::string kSetlist =
    "<t:table t:name=\"setlist\"><t:table-column t:number-columns-repeated=\"3\"/>"
    "<t:table-row><t:table-cell o:value-type=\"string\"><x:p>Track</x:p></t:table-cell>"
    "<t:table-cell o:value-type=\"string\"><x:p>Timecode</x:p></t:table-cell>"
    "<t:table-cell o:value-type=\"string\"><x:p>Notes</x:p></t:table-cell></t:table-row>"
    "<t:table-row><t:table-cell o:value-type=\"string\"><x:p>Second</x:p></t:table-cell>"
    "<t:table-cell o:value-type=\"string\"><x:p>00:00:04:00</x:p></t:table-cell>"
    "<t:table-cell o:value-type=\"string\"><x:p>slow fade</x:p></t:table-cell></t:table-row></t:table>";

struct Case {
    const char* name;
    std::string content;
    std::string budget, setlist;  // what Gnumeric reads of them
};

// Workbooks in prefixes of their own (office as "o", table as "t", text as "x", or no text
// namespace at all), with a sheet of the person's before ours.
TEST(Gnumeric, ReadsOurRewriteOfAWorkbookWithItsOwnPrefixes) {
    if (::access("/usr/bin/ssconvert", X_OK) != 0) NV_SKIP_WITHOUT_PEER() << "Gnumeric (ssconvert) is not installed";
    const Case cases[] = {
        {"other prefixes",
         kRoot + " xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><o:body><o:spreadsheet>"
                 "<t:table t:name=\"budget\"><t:table-column t:number-columns-repeated=\"2\"/><t:table-row>"
                 "<t:table-cell o:value-type=\"string\"><x:p>Lights</x:p></t:table-cell><t:table-cell "
                 "o:value-type=\"float\" o:value=\"120\"><x:p>120</x:p></t:table-cell></t:table-row></t:table>" +
             kSetlist + "</o:spreadsheet></o:body></o:document-content>\n",
         "Lights,120\n", "Track,Timecode,Notes\nOpener,00:00:02:00,\nSecond,00:00:04:00,\"slow fade\"\n"},
        {"no text namespace",
         kRoot + "><o:body><o:spreadsheet><t:table t:name=\"budget\"><t:table-column/><t:table-row>"
                 "<t:table-cell o:value-type=\"float\" o:value=\"120\"/></t:table-row></t:table>"
                 "</o:spreadsheet></o:body></o:document-content>\n",
         "120\n", "Track,Timecode\nOpener,00:00:02:00\nSecond,00:00:04:00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "project.ods";
        write_file(path, nv::test::make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                             {"content.xml", c.content}}));
        ProjectSheets project;
        project.setlist.add_track("Opener", 2.0);
        project.setlist.add_track("Second", 4.0);
        project.cues["Opener"].push_back(CueEntry{"drop, big", 1.5, 3, 7, true});
        project.project_name = "Show";
        ASSERT_TRUE(write_project_sheets(path, project).has_value());

        const auto said = dir / "ssconvert.txt";
        ASSERT_TRUE(ssconvert_csv(path, dir / "sheet.csv", said)) << read_file(said);
        EXPECT_EQ(read_file(said).find("Unexpected element"), std::string::npos) << read_file(said);
        // One file a sheet, in the workbook's order: the person's, then ours.
        EXPECT_EQ(read_file(dir / "sheet.csv.0"), c.budget);
        EXPECT_EQ(read_file(dir / "sheet.csv.1"),
                  "Track,Time,Beatgrid,Label,Beat,Id\n"
                  "Opener,1.5,3,\"drop, big\",TRUE,7\n");
        EXPECT_EQ(read_file(dir / "sheet.csv.2"), c.setlist);
        EXPECT_EQ(read_file(dir / "sheet.csv.3"), "Key,Value\nproject_name,Show\n");
    }
}

}  // namespace
