// Hostile spreadsheets, made here at test time: each is read in a child process so its time and
// peak memory are its own. A refused file says why; an accepted one takes a small multiple of
// what the reader keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ods_zip.h"
#include "project/ods.h"
#include "project/setlist_import.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "soffice.h"
#include "testsupport/child_peak.h"
#include "testsupport/temp_dir.h"

using namespace nv::project;

namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
    "<table:table table:name=\"s\">";
const std::string kTail = "</table:table></office:spreadsheet></office:body></office:document-content>";

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// An .ods archive around the given table content.
std::string archive(const std::string& table_xml) {
    return nv::test::make_zip({{"content.xml", kHead + table_xml + kTail}});
}

// What a workbook holds in memory: every run, cell, value and paragraph with its capacity.
double kept_mib(const ods::Workbook& workbook) {
    auto heap = [](const std::string& s) { return s.capacity() >= sizeof(std::string) ? s.capacity() : 0; };
    std::uint64_t bytes = workbook.sheets.capacity() * sizeof(ods::Sheet);
    for (const auto& sheet : workbook.sheets) {
        bytes += heap(sheet.name) + sheet.rows.capacity() * sizeof(ods::RowRun);
        for (const auto& row : sheet.rows) {
            bytes += row.row.cells.capacity() * sizeof(ods::CellRun);
            for (const auto& run : row.row.cells) {
                const auto& cell = run.cell;
                bytes += heap(cell.value_type) + cell.values.capacity() * sizeof cell.values[0] +
                         cell.paragraphs.capacity() * sizeof(std::string);
                for (const auto& [name, value] : cell.values) bytes += heap(name) + heap(value);
                for (const auto& p : cell.paragraphs) bytes += heap(p);
            }
        }
    }
    return static_cast<double>(bytes) / (1 << 20);
}

// The largest project the program writes: 100,000 cues with 26-character titles and 42-character
// labels, and a long set list.
std::string largest_project() {
    constexpr std::size_t kRows = 100'000, kSetlistRows = 5'000;
    ods::Workbook workbook;
    ods::Sheet cues{"cuelist", {}}, setlist{"setlist", {}};
    char title[32], label[48];
    for (std::size_t i = 0; i < kRows; ++i) {
        std::snprintf(title, sizeof title, "Track %06zu - Extended Mx", i / 10);
        std::snprintf(label, sizeof label, "Cue %06zu - build-up before the main drop", i);
        cues.append_row({ods::Cell::text(title), ods::Cell::number(12.5 + i), ods::Cell::number(4),
                         ods::Cell::text(label), ods::Cell::boolean(i % 2), ods::Cell::number(static_cast<double>(i))});
        if (i < kSetlistRows)
            setlist.append_row(
                {ods::Cell::text("Artist - Title " + std::to_string(i)), ods::Cell::text("01:02:03:04")});
    }
    workbook.sheets.push_back(std::move(cues));
    workbook.sheets.push_back(std::move(setlist));
    return ods::write_workbook(workbook).value();
}

}  // namespace

TEST(OdsLimits, HostileFilesAreReadInBoundedMemoryAndTime) {
    struct Case {
        const char* what;
        std::string file;
        const char* refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"millions of tiny cells",
         archive(repeated("<table:table-row>" + repeated("<table:table-cell/>", 16) + "</table:table-row>", 250'000)),
         "the sheets take more memory than the limit"},
        {"millions of empty paragraphs in one cell",
         archive("<table:table-row><table:table-cell>" + repeated("<text:p/>", 3'000'000) +
                 "</table:table-cell></table:table-row>"),
         "a cell's text is longer than the limit"},
        {"rows past the sheet's end", archive(repeated("<table:table-row/>", 1'200'000)), ""},
        {"huge repeats",
         archive(repeated("<table:table-row table:number-rows-repeated=\"4294967295\"><table:table-cell "
                          "table:number-columns-repeated=\"99999999999\"/></table:table-row>",
                          1000)),
         ""},
        {"deeply nested text",
         archive("<table:table-row><table:table-cell><text:p>" + repeated("<text:span>", 1'000'000) + "x" +
                 repeated("</text:span>", 1'000'000) + "</text:p></table:table-cell></table:table-row>"),
         "text nested too deeply"},
        {"deeply nested elements", archive(repeated("<x>", 3'000'000) + repeated("</x>", 3'000'000)),
         "elements nested too deeply"},
        {"space counts expanding past the text limit",
         archive("<table:table-row><table:table-cell><text:p>" + repeated("<text:s text:c=\"30000000\"/>", 3) +
                 "</text:p></table:table-cell></table:table-row>"),
         "a cell's text is longer than the limit"},
        {"one huge cell text",
         archive("<table:table-row><table:table-cell><text:p>" + std::string(60u << 20, 'x') +
                 "</text:p></table:table-cell></table:table-row>"),
         "a cell's text is longer than the limit"},
        {"many cells of the longest text",
         archive(repeated("<table:table-row><table:table-cell><text:p>" + std::string(kMaxImportFieldBytes, 'x') +
                              "</text:p></table:table-cell></table:table-row>",
                          4000)),
         "content.xml is larger than the limit"},
        {"a project as large as the writer writes", largest_project(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.file.size(), 4u << 20);  // every one of them is a small file
        // The child answers through its result: what it kept in KiB when it accepted the file as
        // expected, -1 when it refused it as expected, -2 otherwise (and prints what it said).
        const auto run = nv::test::run_in_child([&] {
            const auto workbook = ods::read_workbook(c.file);
            const std::string said = workbook.has_value() ? "" : workbook.error();
            if (said.empty() != std::string_view(c.refusal).empty() || said.find(c.refusal) == std::string::npos) {
                std::fprintf(stderr, "%s: said \"%s\"\n", c.what, said.c_str());
                return -2;
            }
            return workbook.has_value() ? static_cast<int>(kept_mib(*workbook) * 1024) : -1;
        });
        ASSERT_TRUE(run.has_value()) << "the reader crashed or was killed";
        if (*c.refusal)
            EXPECT_EQ(run->result, -1);
        else
            EXPECT_GE(run->result, 0);
        const double kept = std::max(run->result, 0) / 1024.0;
        if (nv::test::kPeakMemoryMeasured) {
            EXPECT_LT(run->peak_mib, 256) << "MiB";
            // Of what an accepted file takes, most is what the workbook keeps.
            if (run->result >= 0) {
                EXPECT_LT(run->peak_mib, 4 * kept + 8) << "MiB";
            }
        }
        // The largest project reads in about 3 s alone; room for a machine busy with the whole suite.
        EXPECT_LT(run->seconds, 8.0 * nv::test::kTimeFactor);
        std::printf("%-45s peak %7.1f MiB kept %7.1f MiB %6.2f s\n", c.what, run->peak_mib, kept, run->seconds);
    }
}

// What the program writes at its largest, LibreOffice's re-save of it (larger, its cells carry
// more attributes), read back whole within the reader's memory bound.
TEST(OdsLimits, TheLargestProjectAsLibreOfficeSavesItReadsBackWhole) {
    const auto soffice = nv::test::find_soffice();
    ASSERT_FALSE(soffice.empty()) << "LibreOffice (soffice) is installed by scripts/setup";
    nv::test::TempDir dir;
    ProjectSheets project;
    char title[32], label[48];
    for (std::uint32_t i = 0; i < kMaxDataRows; ++i) {
        std::snprintf(title, sizeof title, "Track %06u - Extended Mx", i / 10);
        std::snprintf(label, sizeof label, "Cue %06u - build-up before the main drop", i);
        project.cues[title].push_back(CueEntry{label, i * 0.25, i * 0.5, i, i % 2 == 0});
    }
    const auto path = dir / "project.ods";
    ASSERT_TRUE(write_project_sheets(path, project).has_value());
    ASSERT_TRUE(nv::test::soffice_convert(soffice, dir / "profile", "ods", dir / "saved", path))
        << nv::test::read_file(dir / "soffice.txt");
    const auto saved = dir / "saved" / "project.ods";
    const auto run = nv::test::run_in_child([&] {
        const auto stored = read_project(saved, 30.0);
        if (!stored.unreadable.empty()) std::fprintf(stderr, "%s\n", stored.unreadable.c_str());
        return stored.cuelist.cues == project.cues && !stored.cuelist.cut_on_reading ? 0 : 1;
    });
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->result, 0);
    if (nv::test::kPeakMemoryMeasured) {
        EXPECT_LT(run->peak_mib, 250) << "MiB";
    }
    std::printf("LibreOffice's re-save of 100,000 cues: peak %.1f MiB, %.2f s\n", run->peak_mib, run->seconds);
}

// An import reads the sheets it uses: a long note on a sheet of the person's own (LibreOffice keeps
// any length) does not refuse it, though the same text as a title would.
TEST(OdsLimits, ImportsReadOnlyTheSheetsTheyUse) {
    nv::test::TempDir dir;
    const auto path = dir.path() / "show.ods";
    const std::string note(200 << 10, 'n');
    const auto row = [](std::string_view a, std::string_view b) {
        return "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + std::string(a) +
               "</text:p></table:table-cell><table:table-cell office:value-type=\"string\"><text:p>" + std::string(b) +
               "</text:p></table:table-cell></table:table-row>";
    };
    nv::test::write_file(path, archive(row(note, "x") + "</table:table><table:table table:name=\"setlist\">" +
                                       row("Track", "Timecode") + row("Opening", "00:00:10:00")));
    SetlistManager imported;
    ASSERT_TRUE(import_setlist(imported, path, 30.0).has_value());
    EXPECT_EQ(imported.titles, (std::vector<std::string>{"Opening"}));

    nv::test::write_file(path, archive("</table:table><table:table table:name=\"setlist\">" + row("Track", "Timecode") +
                                       row(note, "00:00:10:00")));
    SetlistManager refused;
    refused.titles = {"Kept"};
    EXPECT_FALSE(import_setlist(refused, path, 30.0).has_value());
    EXPECT_EQ(refused.titles, (std::vector<std::string>{"Kept"}));
}
