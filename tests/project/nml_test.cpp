#include "project/nml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

using namespace nv::project::nml;
const std::string kFixtures = std::string(NV_PROJECT_FIXTURES) + "/nml/";

// A document with one collection entry (its inner XML given) and one playlist finding it.
std::string one_track(const std::string& entry_attrs, const std::string& entry_children = "") {
    return "<NML><COLLECTION><ENTRY TITLE=\"T\" " + entry_attrs + ">" +
           "<LOCATION VOLUME=\"V\" DIR=\"/\" FILE=\"f\"/>" + entry_children +
           "</ENTRY></COLLECTION><PLAYLISTS><NODE TYPE=\"PLAYLIST\"><PLAYLIST><ENTRY><PRIMARYKEY KEY=\"V/f\"/>"
           "</ENTRY></PLAYLIST></NODE></PLAYLISTS></NML>";
}

std::string outcome(const std::string& text) {
    auto titles = nml_playlist_titles(text);
    if (!titles) return message(titles.error());
    std::string joined;
    for (const auto& t : *titles) joined += "[" + t + "]";
    return joined;
}

TEST(Nml, ShowFixtureGivesThePlaylistTitlesInOrder) {
    const auto text = nv::test::read_file(kFixtures + "show.nml");
    // Nested folder playlist A before the later sibling B; later duplicate location wins;
    // case-different key and untitled track give empty titles; key-less entries are dropped;
    // the empty key finds the last entry without a location.
    const std::string expected = "[Intro & Outro][  Spaced  \u263A\u2603][][][Also nowhere, later][Intro & Outro]";
    EXPECT_EQ(outcome(text), expected);
    EXPECT_EQ(outcome("\xEF\xBB\xBF" + text), expected);
}

TEST(Nml, ReadingRules) {
    const std::string ok = "[T]";
    const std::string failed = "Failed to parse NML file";
    struct Case {
        std::string name, text, want;
    };
    const std::vector<Case> cases = {
        {"hotcue minus one", one_track("", "<CUE_V2 HOTCUE=\"-1\"/>"), ok},
        {"playtime with spaces", one_track("", "<INFO PLAYTIME=\" 215\t\"/>"), ok},
        {"u64 at its maximum", one_track("", "<INFO FILESIZE=\"18446744073709551615\"/>"), ok},
        {"info key is text", one_track("", "<INFO KEY=\"&lt;12 &amp; x\"/>"), ok},
        {"unknown children and attributes", one_track("X=\"&undefined;\"", "<LOUDNESS A=\"&nope;\"/>"), ok},
        {"empty bpm", one_track("", "<TEMPO BPM=\"\"/>"), failed},
        {"bitrate minus one", one_track("", "<INFO BITRATE=\"-1\"/>"), failed},
        {"u32 overflow", one_track("", "<INFO PLAYTIME=\"4294967296\"/>"), failed},
        {"i32 underflow", one_track("", "<CUE_V2 HOTCUE=\"-2147483649\"/>"), failed},
        {"i32 at its minimum, zeros first", one_track("", "<CUE_V2 HOTCUE=\"-002147483648\"/>"), ok},
        {"u64 overflow", one_track("", "<INFO FILESIZE=\"18446744073709551616\"/>"), failed},
        {"reference in a number", one_track("", "<INFO PLAYTIME=\"&#49;\"/>"), failed},
        {"float word", one_track("", "<TEMPO BPM=\"fast\"/>"), failed},
        {"cue runs split", one_track("", "<CUE_V2/><INFO/><CUE_V2/>"), failed},
        {"cue run split by unknown", one_track("", "<CUE_V2/><LOUDNESS/><CUE_V2/>"), failed},
        {"two locations", one_track("", "<LOCATION/>"), failed},
        {"repeated title attribute", one_track("TITLE=\"U\""), failed},
        {"undefined entity in title", one_track("ARTIST=\"&eacute;\""), failed},
        {"character reference out of range", one_track("ARTIST=\"&#xD800;\""), failed},
        {"not well formed", "<NML><COLLECTION></NML>", failed},
        {"text before the root", "junk<NML/>", failed},
        {"no element", "<?xml version=\"1.0\"?><!-- nothing -->", failed},
        {"two nodes under playlists",
         "<NML><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS></NML>", failed},
        {"no playlists", "<NML><COLLECTION/></NML>", "No playlist found in NML file"},
        {"only folders",
         "<NML><PLAYLISTS><NODE TYPE=\"FOLDER\"><SUBNODES><NODE NAME=\"x\"/></SUBNODES></NODE></PLAYLISTS></NML>",
         "No playlist found in NML file"},
        {"mismatched end tag", "<X><PLAYLISTS></X></PLAYLISTS>", failed},
        {"unclosed root", "<X><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS>", failed},
        {"unquoted attribute", "<X V=1><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS></X>", failed},
        {"attributes run together", "<X A=\"1\"B=\"2\"><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS></X>", failed},
        {"markup in a value", "<X><PLAYLISTS><NODE TYPE=\"PLAYLIST\" NAME=\"<\"/></PLAYLISTS></X>", failed},
        {"text, CDATA and single quotes",
         "<X>text<![CDATA[<NODE>]]><PLAYLISTS><NODE TYPE='PLAYLIST' NAME='a&apos;b'/></PLAYLISTS></X>", ""},
        {"nothing after the root is read", "<X><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS></X><broken", ""},
        {"root node is an empty playlist", "<X><PLAYLISTS><NODE TYPE=\"PLAYLIST\"/></PLAYLISTS></X>", ""},
        {"unresolved without collection",
         "<NML><PLAYLISTS><NODE TYPE=\"PLAYLIST\"><PLAYLIST><ENTRY><PRIMARYKEY KEY=\"k\"/></ENTRY>"
         "</PLAYLIST></NODE></PLAYLISTS></NML>",
         "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.name;
}

TEST(Nml, EntitiesDeclaredInTheDocumentAreNeverExpanded) {
    const std::string dtd = "<!DOCTYPE NML [<!ENTITY word \"expanded\"><!ENTITY ext SYSTEM \"file:///etc/hostname\">]>";
    EXPECT_EQ(outcome(dtd + one_track("ARTIST=\"&word;\"")), "Failed to parse NML file");
    EXPECT_EQ(outcome(dtd + one_track("ARTIST=\"&ext;\"")), "Failed to parse NML file");
    EXPECT_EQ(outcome(dtd + one_track("")), "[T]");
}

TEST(Nml, TreeSearchIsDepthFirstInDocumentOrder) {
    const auto first = read_first_playlist(nv::test::read_file(kFixtures + "show.nml"));
    ASSERT_TRUE(first.has_value());
    // A lower-case PLAYLIST type is a folder, so its own PLAYLIST child is passed over; the
    // nested playlist A comes before its later sibling B.
    EXPECT_EQ(first->name, "A");
    EXPECT_EQ(first->uuid, "abc");
    ASSERT_EQ(first->items.size(), 6u);
    EXPECT_EQ(first->items[2].key, "c:/:music/:a.mp3");
    EXPECT_FALSE(first->items[2].found);
    EXPECT_TRUE(first->items[3].found);  // found, but the entry has no title
    EXPECT_EQ(first->items[3].title, std::nullopt);
    EXPECT_EQ(first->items[4].key, "");
    EXPECT_EQ(first->items[4].title, "Also nowhere, later");
}

}  // namespace
