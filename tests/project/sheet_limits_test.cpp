#include "project/sheet_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "project/cuelist.h"
#include "project/ods.h"
#include "project/setlist.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"

using namespace nv::project;

namespace {

// What the writer adds to content.xml for the rows of `sheet` past its header row.
std::uint64_t written_rows(ods::Sheet sheet) {
    ods::Workbook header_only, whole;
    whole.sheets.push_back(sheet);
    sheet.rows.resize(1);
    header_only.sheets.push_back(std::move(sheet));
    return ods::content_xml(whole).size() - ods::content_xml(header_only).size();
}

const std::string kTexts[] = {
    "",
    "Plain title",
    " leading and trailing ",
    "two  spaces   and three",
    "a \n b\n\n line feeds ",
    "\" quotes & <angles> \r returns \t tabs",
    std::string("control \x01\x1f and \0 nul", 20),
    "not UTF-8: \xff\xfe \xc3",
    "Ünïcödé — 日本語 🎵",
    std::string(1000, ' '),
    std::string(1000, '\n'),
    std::string(1000, '"'),
};

}  // namespace

// The counts are upper bounds of what the writer makes, for any text, time, beat and id: an
// edit accepted under them can always be saved.
TEST(SheetLimits, RowCountsBoundWhatTheWriterWrites) {
    const double numbers[] = {0.0, -std::numeric_limits<double>::max(), std::nan(""), -INFINITY, 1e-300, 1.0 / 3};
    for (const auto& title : kTexts)
        for (const auto& label : kTexts) {
            std::map<std::string, std::vector<CueEntry>> cues;
            for (const double n : numbers) cues[title].push_back(CueEntry{label, n, -n, GLOBAL_SCRIPT_ID - 1, true});
            const auto written = written_rows(cuelist_sheet(cues));
            EXPECT_GE(cue_row_bytes(title, label) * std::size(numbers), written) << title << " / " << label;
        }
    for (const auto& title : kTexts)
        for (const double time : {0.0, 1e12, -5.0, std::nan("")}) {
            SetlistManager setlist;
            setlist.titles = {title};
            setlist.times = {time};
            EXPECT_GE(setlist_row_bytes(title), written_rows(setlist_sheet(setlist, 29.97))) << title << " " << time;
        }
}

// Each text alone, against a one-character text: what its characters cost, with no slack from the
// row's other cells.
TEST(SheetLimits, TextCountsBoundTheWritersTextAlone) {
    const auto written = [](const std::string& text) {
        ods::Sheet sheet{"x", {}};
        sheet.append_row({ods::Cell::text("header")});
        sheet.append_row({ods::Cell::text(text)});
        return written_rows(std::move(sheet));
    };
    const auto base = written("a");
    for (const std::string text : {"a  b", "  ", " ", "a ", " a", "a \n b", "x\n\ny", "\t \t", "a  \n  b"})
        EXPECT_GE(text_cell_bytes(text) - text_cell_bytes("a"), written(text) - base) << '"' << text << '"';
    for (const auto& text : kTexts) {
        if (text.empty()) continue;
        EXPECT_GE(text_cell_bytes(text) - text_cell_bytes("a"), written(text) - base) << text;
    }
}

// The largest project the limits were set for (the workbook writer's 100,000 cues with 26- and
// 42-character texts, a setlist of 100,000 such titles) fits them, and is counted closely.
TEST(SheetLimits, TheLargestProjectFitsItsBudgets) {
    const std::string title = "Track 12 of the long show.";
    const std::string label = "Cue 345 of track 12 with a long label ....";
    const auto cues = cue_row_bytes(title, label) * kMaxDataRows;
    const auto titles = setlist_row_bytes(title) * kMaxDataRows;
    EXPECT_LE(cues, ods::kMaxCuelistSheetBytes);
    EXPECT_LE(titles, ods::kMaxSetlistSheetBytes);
    EXPECT_LE(ods::kMaxCuelistSheetBytes + ods::kMaxSetlistSheetBytes, ods::kMaxContentBytes);
    std::map<std::string, std::vector<CueEntry>> one;
    one[title].push_back(CueEntry{label, 1234.5, 16.25, 98765, true});
    EXPECT_LE(cue_row_bytes(title, label), written_rows(cuelist_sheet(one)) * 5 / 4);
    std::printf("100,000 cues count %.1f MiB of %llu; 100,000 setlist rows %.1f MiB of %llu\n", cues / 1048576.0,
                static_cast<unsigned long long>(ods::kMaxCuelistSheetBytes >> 20), titles / 1048576.0,
                static_cast<unsigned long long>(ods::kMaxSetlistSheetBytes >> 20));
}

// Each limit refuses the add that would pass it, with its text, and leaves the list as it was;
// what a removal frees can be taken again.
TEST(SheetLimits, AddsPastALimitAreRefusedAndChangeNothing) {
    CuelistManager list;
    for (std::uint64_t i = 0; i < kMaxDataRows; ++i) list.add_cue("Track", static_cast<double>(i), 0.0);
    EXPECT_EQ(list.add_refusal("Track"), "the cue list holds 100000 cues, the most a project can hold");
    EXPECT_EQ(list.add_cue("Other", 1.0, 0.0), GLOBAL_SCRIPT_ID);
    EXPECT_EQ(list.cues_for_track("Other"), nullptr);
    EXPECT_EQ(list.cues.at("Track").size(), kMaxDataRows);
    list.remove_cue("Track", list.cues.at("Track").front().id);
    EXPECT_EQ(list.add_refusal("Other"), std::nullopt);
    EXPECT_NE(list.add_cue("Other", 1.0, 0.0), GLOBAL_SCRIPT_ID);

    SetlistManager setlist;
    for (std::uint64_t i = 0; i < kMaxDataRows; ++i) ASSERT_TRUE(setlist.add_track("Song " + std::to_string(i), 0.0));
    EXPECT_EQ(setlist.add_refusal("New"), "the setlist holds 100000 tracks, the most a project can hold");
    EXPECT_FALSE(setlist.add_track("New", 0.0));
    EXPECT_EQ(setlist.titles.size(), kMaxDataRows);
    ASSERT_TRUE(setlist.remove_at(0));
    EXPECT_TRUE(setlist.add_track("New", 0.0));

    // Long texts meet the byte budgets first; a field longer than a file field is never taken.
    const std::string field(kMaxImportFieldBytes, '"');
    const std::string too_long(kMaxImportFieldBytes + 1, 'x');
    CuelistManager wide;
    EXPECT_EQ(wide.add_refusal(too_long), "a title or label is longer than 65536 bytes, the most a field can hold");
    std::uint32_t id = 0;
    while (!wide.add_refusal(field)) id = wide.add_cue(field, 0.0, 0.0);
    EXPECT_EQ(wide.add_refusal(field),
              "the cue list would be written in more than 80 MiB, the most a project can hold");
    EXPECT_LT(wide.index.cue_count, 300u);
    const auto label_refusal = wide.set_cue_label(field, id, field);
    EXPECT_EQ(label_refusal, wide.add_refusal(field));
    EXPECT_EQ(wide.cues.at(field).back().label, "");
    EXPECT_EQ(wide.set_cue_label(field, id, too_long), field_too_long_text());
    EXPECT_EQ(wide.limit_refusal(), std::nullopt);

    const std::string title(kMaxImportFieldBytes - 8, '"');
    SetlistManager titles;
    for (std::size_t i = 0; !titles.add_refusal(std::to_string(i) + title); ++i)
        ASSERT_TRUE(titles.add_track(std::to_string(i) + title, 0.0));
    EXPECT_EQ(titles.add_refusal("x" + title),
              "the setlist would be written in more than 32 MiB, the most a project can hold");
    EXPECT_FALSE(titles.add_track("x" + title, 0.0));
    EXPECT_FALSE(titles.set_title(0, too_long));
    EXPECT_TRUE(titles.set_title(0, "short"));
    EXPECT_TRUE(titles.add_track("x" + title, 0.0));
}

// A workbook whose other sheets take most of the content limit leaves the lists only the room
// that is left, shared by what each may still take: the session's adds stop there, and an
// import that would not fit is refused whole.
TEST(SheetLimits, TheRoomAWorkbookLeavesBoundsWhatTheListsMayGrowBy) {
    CuelistManager cues;
    SetlistManager setlist;
    fit_to_room(cues, setlist, 1 << 20);
    EXPECT_EQ(cues.byte_budget, ods::kMaxCuelistSheetBytes);
    EXPECT_EQ(setlist.byte_budget, ods::kMaxSetlistSheetBytes);

    cues.add_cue("Song", 1.0, 0.0);
    const std::uint64_t used = cues.written_bytes();
    fit_to_room(cues, setlist, ods::kMaxContentBytes - (28 << 20));
    const std::uint64_t cues_open = ods::kMaxCuelistSheetBytes - used;
    EXPECT_EQ(cues.byte_budget, used + (28ull << 20) * cues_open / (cues_open + ods::kMaxSetlistSheetBytes));
    EXPECT_EQ(setlist.byte_budget,
              (28ull << 20) * ods::kMaxSetlistSheetBytes / (cues_open + ods::kMaxSetlistSheetBytes));
    const std::string label(kMaxImportFieldBytes, 'x');
    std::size_t added = 1;
    bool label_refused = false;
    while (!cues.add_refusal("Song")) {
        const auto id = cues.add_cue("Song", 1.0, 0.0);
        if (cues.set_cue_label("Song", id, label)) label_refused = true;
        ++added;
    }
    EXPECT_TRUE(label_refused);
    EXPECT_EQ(
        cues.add_refusal("Song"),
        "the cue list would be written in more than 20.0 MiB, the most the rest of this workbook leaves room for");
    EXPECT_LE(cues.written_bytes(), cues.byte_budget);
    EXPECT_GT(added, 300u);

    // The same list read from a file fits a fresh budget, not this one.
    CuelistManager read = cues;
    CuelistManager small;
    small.byte_budget = 1 << 20;
    small.add_cue("Kept", 1.0, 0.0);
    const auto replaced = replace_cue_list(small, std::move(read));
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(),
              "the cue list would be written in more than 1.0 MiB, the most the rest of this workbook leaves room for");
    EXPECT_EQ(small.tracks, std::vector<std::string>{"Kept"});
    setlist.byte_budget = 1 << 20;
    EXPECT_EQ(setlist.refusal_for(std::vector<std::string>(20, label)),
              "the setlist would be written in more than 1.0 MiB, the most the rest of this workbook leaves room for");
    EXPECT_EQ(setlist.refusal_for({"A", "B"}), std::nullopt);
}

// The start reads the room from the file itself: a person's own sheet of 100 MiB beside ours.
TEST(SheetLimits, TheStartReadsTheRoomFromTheFile) {
    nv::test::TempDir dir;
    const auto path = dir / "project.ods";
    ods::Workbook workbook;
    ods::Sheet notes{"notes", {}};
    for (int i = 0; i < 1600; ++i) notes.append_row({ods::Cell::text(std::string(kMaxImportFieldBytes, 'n'))});
    workbook.sheets.push_back(std::move(notes));
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
    const auto stored = read_project(path, 30.0);
    EXPECT_EQ(stored.unreadable, "");
    EXPECT_LT(stored.cuelist.byte_budget, ods::kMaxCuelistSheetBytes);
    EXPECT_LT(stored.setlist.byte_budget, ods::kMaxSetlistSheetBytes);
    EXPECT_GT(stored.cuelist.byte_budget + stored.setlist.byte_budget, 20u << 20);
    EXPECT_LT(stored.cuelist.byte_budget + stored.setlist.byte_budget, 28u << 20);
}
