// Odd and hostile XML, made here at test time, through the real import entry points: the start-up
// read of the project workbook, the Set List import of a workbook and of an NML collection. Each
// file either reads whole and gives what Python's XML reader (namespaces by URI) gives, or is
// refused with a clear error, and the setlist the person had stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ods_zip.h"
#include "project/setlist_import.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"
#include "xml_peer.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::TempDir;
using nv::test::write_file;

constexpr const char* kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr const char* kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

std::string attr(const char* name, const char* uri) { return std::string(" xmlns:") + name + "=\"" + uri + "\""; }

// A content.xml whose "setlist" sheet has a header row, a row of `title` and a row "Last".
std::string content(const std::string& title_cell) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + attr("office", kOffice) +
           attr("table", kTable) + attr("text", kText) +
           "><office:body><office:spreadsheet><table:table table:name=\"setlist\">"
           "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Track</text:p></table:table-cell>"
           "<table:table-cell "
           "office:value-type=\"string\"><text:p>Timecode</text:p></table:table-cell></"
           "table:table-row><table:table-row>" +
           title_cell +
           "</table:table-row><table:table-row><table:table-cell office:value-type=\"string\"><text:p>Last</text:p>"
           "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
           "</office:document-content>";
}
std::string text_cell(const std::string& title) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + title + "</text:p></table:table-cell>";
}

// A collection of one entry titled `title` and a playlist of it.
std::string collection(const std::string& title, const std::string& after_root = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NML VERSION=\"19\"><COLLECTION><ENTRY TITLE=\"" + title +
           "\"><LOCATION DIR=\"d\" FILE=\"f\" VOLUME=\"v\"/></ENTRY></COLLECTION><PLAYLISTS><NODE TYPE=\"FOLDER\" "
           "NAME=\"$ROOT\"><SUBNODES><NODE TYPE=\"PLAYLIST\" NAME=\"Show\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" "
           "KEY=\"vdf\"/></ENTRY></PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>" +
           after_root;
}

enum class Outcome { AsPython, Refused };

struct Case {
    const char* what;
    std::string xml;
    Outcome outcome;
};

SetlistManager kept_setlist() {
    SetlistManager s;
    s.add_track("Kept A", 1);
    s.add_track("Kept B", 2);
    return s;
}

// The import leaves the setlist whole on a refusal and holds what the file gave otherwise.
void check_import(const fs::path& file, bool refused, const std::vector<std::string>& titles) {
    SetlistManager setlist = kept_setlist();
    const auto imported = import_setlist(setlist, file, 30.0);
    if (refused) {
        ASSERT_FALSE(imported.has_value());
        EXPECT_FALSE(imported.error().message.empty());
        EXPECT_EQ(setlist.titles, kept_setlist().titles);
    } else {
        ASSERT_TRUE(imported.has_value()) << imported.error().message;
        EXPECT_EQ(setlist.titles, titles);
    }
}

}  // namespace

TEST(XmlAgainstPython, EachWorkbookReadsAsPythonReadsItOrIsRefused) {
    const std::string ns_t = std::string("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    const Case cases[] = {
        {"plain", content(text_cell("First")), Outcome::AsPython},
        {"references and CDATA", content(text_cell("&lt;A&amp;B&gt; &#x1F600; <![CDATA[<raw>]]>")), Outcome::AsPython},
        {"a title LibreOffice stored as a number",
         content("<table:table-cell office:value-type=\"float\" office:value=\"1999\"><text:p>1999</text:p>"
                 "</table:table-cell>"),
         Outcome::AsPython},
        {"a default namespace on the table elements",
         "<?xml version=\"1.0\"?><office:document-content" + attr("office", kOffice) + attr("t", kTable) +
             "><office:body><office:spreadsheet><table xmlns=\"" + ns_t +
             "\" t:name=\"setlist\"><table-row><table-cell><p xmlns=\"" + kText +
             "\">Default one</p></table-cell></table-row></table></office:spreadsheet></office:body>"
             "</office:document-content>",
         Outcome::AsPython},
        {"table and text prefixes declared on office:body",
         "<?xml version=\"1.0\"?><office:document-content" + attr("office", kOffice) + "><office:body" +
             attr("table", kTable) + attr("text", kText) +
             "><office:spreadsheet><table:table table:name=\"setlist\"><table:table-row><table:table-cell><text:p>"
             "On body</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
             "</office:document-content>",
         Outcome::AsPython},
        {"two prefixes for one namespace",
         content("<table:table-cell" + attr("t2", kText) + "><t2:p>one</t2:p><text:p>two</text:p></table:table-cell>"),
         Outcome::AsPython},
        {"an undefined entity", content(text_cell("a &unknown; b")), Outcome::Refused},
        {"a bare ampersand", content(text_cell("Rock & Roll")), Outcome::Refused},
        {"< in an attribute value",
         content("<table:table-cell office:value-type=\"str<ing\"><text:p>x</text:p></table:table-cell>"),
         Outcome::Refused},
        {"a duplicate attribute",
         content("<table:table-cell office:value-type=\"string\" office:value-type=\"float\"><text:p>x</text:p>"
                 "</table:table-cell>"),
         Outcome::Refused},
        {"&#1;", content(text_cell("a&#1;b")), Outcome::Refused},
        {"&#xFFFE;", content(text_cell("a&#xFFFE;b")), Outcome::Refused},
        {"&#xD800;", content(text_cell("a&#xD800;b")), Outcome::Refused},
        {"raw invalid UTF-8", content(text_cell("caf\xC3\x28")), Outcome::Refused},
        {"junk after the root", content(text_cell("x")) + "<more/>", Outcome::Refused},
        {"a DOCTYPE",
         "<?xml version=\"1.0\"?><!DOCTYPE office:document-content [<!ENTITY e \"expanded\">]>" +
             content(text_cell("&e;")).substr(38),
         Outcome::Refused},
        {"a huge cell", content(text_cell(std::string(kMaxImportFieldBytes + 1, 'x'))), Outcome::Refused},
        {"a huge cell made of spaces", content(text_cell("<text:s text:c=\"67000000\"/>")), Outcome::Refused},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto xml_file = dir / "content.xml";
        write_file(xml_file, c.xml);
        const auto python = nv::test::python_reads_xml("ods", xml_file);
        const auto ods = dir / "project.ods";
        write_file(ods, nv::test::make_zip(
                            {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", c.xml}}));
        nv::log::ScopedCapture logs;
        const auto stored = read_project(ods, 30.0);
        if (c.outcome == Outcome::Refused) {
            EXPECT_TRUE(stored.setlist.titles.empty());
            EXPECT_TRUE(stored.unreadable.starts_with("content.xml ")) << stored.unreadable;
            EXPECT_NE(stored.unreadable.find(':'), std::string::npos) << stored.unreadable;
            check_import(ods, true, {});
            continue;
        }
        ASSERT_TRUE(python.is_array()) << python.dump();
        EXPECT_TRUE(stored.unreadable.empty()) << stored.unreadable;
        EXPECT_EQ(nlohmann::json(stored.setlist.titles), python);
        check_import(ods, false, stored.setlist.titles);
    }
}

TEST(XmlAgainstPython, EachCollectionReadsAsPythonReadsItOrIsRefused) {
    const Case cases[] = {
        {"plain", collection("First"), Outcome::AsPython},
        {"references", collection("&lt;A&amp;B&gt; &quot;&apos; &#x1F600;&#65;"), Outcome::AsPython},
        // Attribute values are normalised as XML does: literal white space is a space, references keep theirs.
        {"tab, LF and CR LF in a title", collection("a\tb\nc\r\nd&#9;e&#10;f"), Outcome::AsPython},
        {"a DOCTYPE (passed over)", "<?xml version=\"1.0\"?><!DOCTYPE NML>" + collection("Doc").substr(38),
         Outcome::AsPython},
        {"an undefined entity", collection("a &unknown; b"), Outcome::Refused},
        {"a bare ampersand", collection("Rock & Roll"), Outcome::Refused},
        {"< in an attribute value", collection("a<b"), Outcome::Refused},
        {"a duplicate attribute", collection("x\" TITLE=\"y"), Outcome::Refused},
        {"&#1;", collection("a&#1;b"), Outcome::Refused},
        {"&#xFFFE;", collection("a&#xFFFE;b"), Outcome::Refused},
        {"&#xD800;", collection("a&#xD800;b"), Outcome::Refused},
        {"a raw control character", collection("a\x01z"), Outcome::Refused},
        {"raw invalid UTF-8", collection("caf\xC3\x28"), Outcome::Refused},
        {"a huge title", collection(std::string(kMaxImportFieldBytes + 1, 'x')), Outcome::Refused},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "collection.nml";
        write_file(file, c.xml);
        if (c.outcome == Outcome::Refused) {
            check_import(file, true, {});
            continue;
        }
        const auto python = nv::test::python_reads_xml("nml", file);
        ASSERT_TRUE(python.is_array()) << python.dump();
        check_import(file, false, python.get<std::vector<std::string>>());
    }
    // Its reading rules stop at the root's end: what follows is not read, where Python refuses it.
    const auto file = dir / "junk.nml";
    write_file(file, collection("Before junk", "<junk"));
    check_import(file, false, {"Before junk"});
}
