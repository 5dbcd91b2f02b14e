// The Set List and Cue List CSV imports against Python's csv module (strict) on odd files made
// here: a file Python reads is imported whole, title for title and label for label; a file
// Python refuses is refused with an error naming the record and its line, and the list the
// person had stays as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "project/cuelist.h"
#include "project/setlist_import.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::TempDir;
using namespace std::string_literals;

nlohmann::json python_reads(const fs::path& file) {
    const char* src = std::getenv("NV_SOURCE_DIR");
    const std::string cmd =
        "/usr/bin/python3 '" + std::string(src ? src : ".") + "/tests/project/csv_peer.py' '" + file.string() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    if (pclose(pipe) != 0) return {};
    return nlohmann::json::parse(out, nullptr, false);
}

SetlistManager old_setlist() {
    SetlistManager s;
    s.add_track("Kept A", 1);
    s.add_track("Kept B", 2);
    return s;
}

CuelistManager old_cues() {
    CuelistManager list;
    list.add_cue("Kept", 1.0, 0.0);
    return list;
}

struct OddFile {
    const char* name;
    std::string text;
};

TEST(CsvAgainstPython, EachOddFileImportsAsPythonReadsItOrIsRefused) {
    const std::string header = "Title,H,M,Label,F\n";
    const std::vector<OddFile> files = {
        {"plain", header + "One,0,1,L1,1\nTwo,0,2,L2,0\n"},
        {"quoted separators, doubled quotes and line ends inside",
         header + "\"a, b\",0,1,\"say \"\"hi\"\"\",1\r\n\"two\r\nlines\",0,2,\"x\ny\",0\r\n"},
        {"CR line ends, blank lines, no final line end", header + "\r\nA,0,1,x,1\r\r\nB,0,2,y,0"},
        {"a quote inside an unquoted field is a character", header + "it\"s,0,1,\"\",1\n \"sp\",0,2,a\"b\",0\n"},
        {"a byte-order mark and a NUL", "\xEF\xBB\xBF" + header + "n\x01ul\0x,0,1,z,1\n"s},
        {"an empty quoted title", header + "\"\",0,1,e,1\n"},
        {"the quote never closes", header + "A,0,1,x,1\nB,\"20,0,x,1\nC,0,30,x,1\nD,0,40,x,1"},
        {"the last field opens a quote", header + "A,0,1,x,1\nB,0,2,x,\""},
        {"a doubled quote at the end leaves the field open", header + "A,0,1,\"x\"\""},
        {"text after a closing quote", header + "\"a\"b,0,1,x,1\n"},
        {"a space after a closing quote", header + "A,0,1,x,1\n\"a\" ,0,1,x,1\n"},
        {"an unclosed quote in the header", "\"Title,H,M,Label,F\nA,0,1,x,1\n"},
    };
    TempDir dir;
    int refused = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const fs::path path = dir / "odd.csv";
        nv::test::write_file(path, f.text);
        const auto python = python_reads(path);
        ASSERT_TRUE(python.is_object()) << "the python peer gave no answer";

        SetlistManager setlist = old_setlist();
        const auto set_result = import_setlist(setlist, path, 30);
        CuelistManager cues = old_cues();
        const auto cue_result = import_cue_list(cues, path);

        if (python.contains("error")) {
            ++refused;
            ASSERT_FALSE(set_result.has_value()) << "python: " << python["error"];
            ASSERT_FALSE(cue_result.has_value()) << "python: " << python["error"];
            EXPECT_TRUE(set_result.error().message.starts_with("CSV error: record ")) << set_result.error().message;
            EXPECT_NE(set_result.error().message.find("(line "), std::string::npos) << set_result.error().message;
            EXPECT_EQ(cue_result.error(), set_result.error().message);
            EXPECT_EQ(setlist.titles, old_setlist().titles);
            EXPECT_EQ(setlist.times, old_setlist().times);
            EXPECT_EQ(cues.cues, old_cues().cues);
            continue;
        }
        ASSERT_TRUE(set_result.has_value()) << set_result.error().message;
        ASSERT_TRUE(cue_result.has_value()) << cue_result.error();
        const auto& rows = python["rows"];
        ASSERT_GE(rows.size(), 2u);
        std::vector<std::string> titles, labels;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            titles.push_back(rows[i][0].get<std::string>());
            labels.push_back(rows[i][3].get<std::string>());
        }
        EXPECT_EQ(setlist.titles, titles);
        EXPECT_EQ(cues.tracks, titles);
        std::vector<std::string> cue_labels;
        for (const auto& title : cues.tracks)
            for (const auto& cue : cues.cues.at(title)) cue_labels.push_back(cue.label);
        EXPECT_EQ(cue_labels, labels);
    }
    EXPECT_EQ(refused, 6) << "python refuses the six malformed files";
}

TEST(CsvAgainstPython, TheRefusalNamesTheRecordAndTheLineItBeginsOn) {
    TempDir dir;
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        // The file: without the error, A and B were imported and C and D lost.
        {"A,1\nB,\"20\nC,30\nD,40",
         "CSV error: record 2 (line 2): a quoted field is not closed before the end of the file"},
        {"T,S\n\n\"two\nlines\",1\nB,\"2\"x\n",
         "CSV error: record 3 (line 5): \"x\" follows a closing quote; a quote inside a quoted field is written twice"},
        {"T,S\nB,\"2\"\xC3\xA9\n",
         "CSV error: record 2 (line 2): the byte 0xC3 follows a closing quote; a quote inside a quoted field is "
         "written twice"},
    };
    for (const auto& c : cases) {
        nv::test::write_file(dir / "set.csv", c.text);
        SetlistManager setlist = old_setlist();
        const auto result = import_setlist(setlist, dir / "set.csv", 30);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(setlist.titles, old_setlist().titles);
    }
}

}  // namespace
