// Our sheets are read by their header names and rewritten with a person's columns where they
// put them: every cue keeps its Id, label and script wherever a column is inserted or ours moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "project/ods.h"
#include "project/workbook.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
namespace fs = std::filesystem;

const std::vector<std::string> kOurs = {"Track", "Time", "Beatgrid", "Label", "Beat", "Id"};

// A cuelist row in the order `header` names the columns; a person's "Mood" and "Notes" get
// `mood` and `note`.
std::vector<ods::Cell> cue_row(const std::vector<std::string>& header, const std::string& track, double time,
                               const std::string& label, double id, const std::string& mood) {
    std::vector<ods::Cell> cells;
    for (const auto& name : header) {
        if (name == "Track")
            cells.push_back(ods::Cell::text(track));
        else if (name == "Time")
            cells.push_back(ods::Cell::number(time));
        else if (name == "Beatgrid")
            cells.push_back(ods::Cell::number(0.5));
        else if (name == "Label")
            cells.push_back(ods::Cell::text(label));
        else if (name == "Beat")
            cells.push_back(ods::Cell::boolean(true));
        else if (name == "Id")
            cells.push_back(ods::Cell::number(id));
        else if (mood.empty())
            cells.emplace_back();
        else
            cells.push_back(ods::Cell::text(name + ":" + mood));
    }
    return cells;
}

std::vector<ods::Cell> texts(const std::vector<std::string>& names) {
    std::vector<ods::Cell> cells;
    for (const auto& name : names) cells.push_back(ods::Cell::text(name));
    return cells;
}

void save(const fs::path& path, std::vector<ods::Sheet> sheets) {
    ods::Workbook workbook;
    workbook.sheets = std::move(sheets);
    ASSERT_TRUE(save_ods_workbook(workbook, path).has_value());
}

// Each row's cells as shown, by column, as LibreOffice would show them.
std::vector<std::vector<std::string>> shown_rows(const fs::path& path, const char* sheet) {
    std::vector<std::vector<std::string>> rows;
    const auto workbook = read_ods_workbook(path);
    EXPECT_TRUE(workbook.has_value());
    if (!workbook || !workbook->find(sheet)) return rows;
    for (const auto& run : workbook->find(sheet)->rows) {
        if (!run.row.has_content()) continue;
        std::vector<std::string> row;
        for (const auto& cell : run.row.cells)
            for (std::uint32_t i = 0; i < cell.repeat && row.size() < 16; ++i) row.push_back(cell.cell.text_value());
        while (!row.empty() && row.back().empty()) row.pop_back();
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Layout {
    const char* what;
    std::vector<std::string> header;
};

// Every place a column can be inserted among ours, and ours in another order.
std::vector<Layout> layouts() {
    std::vector<Layout> out;
    for (std::size_t at = 0; at <= kOurs.size(); ++at) {
        auto header = kOurs;
        header.insert(header.begin() + static_cast<std::ptrdiff_t>(at), "Mood");
        out.push_back({"a column inserted", header});
    }
    out.push_back({"ours reordered, a person's columns on both sides",
                   {"Notes", "Id", "Label", "Mood", "Track", "Beat", "Time", "Beatgrid"}});
    out.push_back({"exactly ours", kOurs});
    return out;
}

TEST(SheetColumns, OurColumnsAreReadByTheirHeaderAndAPersonsStayWhereTheyWere) {
    for (const auto& layout : layouts()) {
        SCOPED_TRACE(::testing::PrintToString(layout.header));
        TempDir dir;
        const auto path = dir / "project.ods";
        ods::Sheet cues{"cuelist", {}};
        cues.append_row(texts(layout.header));
        cues.append_row(cue_row(layout.header, "A", 1, "lab1", 1, "calm"));
        cues.append_row(cue_row(layout.header, "A", 2, "lab2", 2, "wild"));
        cues.append_row(cue_row(layout.header, "B", 3, "lab3", 7, "dark"));
        // The scripts sheet with a person's column before ours.
        ods::Sheet scripts{"scripts", {}};
        scripts.append_row(texts({"Notes", "Script", "CueId"}));
        scripts.append_row({ods::Cell::text("first"), ods::Cell::text("print('lab1')"), ods::Cell::number(1)});
        scripts.append_row({ods::Cell::text("second"), ods::Cell::text("print('lab2')"), ods::Cell::number(2)});
        save(path, {cues, scripts});

        auto stored = read_project(path, 30);
        ASSERT_EQ(stored.unreadable, "");
        auto& list = stored.cuelist;
        ASSERT_EQ(list.tracks, (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(list.cues.at("A"), (std::vector<CueEntry>{{"lab1", 1, 0.5, 1, true}, {"lab2", 2, 0.5, 2, true}}));
        EXPECT_EQ(list.cues.at("B"), (std::vector<CueEntry>{{"lab3", 3, 0.5, 7, true}}));
        EXPECT_EQ(read_scripts_sheet(path).value(), (ScriptMap{{1, "print('lab1')"}, {2, "print('lab2')"}}));

        // A cue added before the others and one removed: each row keeps its own Mood.
        const auto added = list.add_cue("A", 0.5, 0);
        list.remove_cue("A", 2);
        ProjectSheets sheets;
        sheets.cues = list.cues;
        sheets.scripts = ScriptMap{{1, "print('lab1')"}, {added, "print('new')"}};
        ASSERT_TRUE(write_project_sheets(path, sheets).has_value());

        const auto rows = shown_rows(path, "cuelist");
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0], layout.header) << "the header keeps the person's order and names";
        const auto column = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(layout.header.begin(), layout.header.end(), name) -
                                            layout.header.begin());
        };
        const auto cell = [&](const std::vector<std::string>& row, const std::string& name) {
            return column(name) < row.size() ? row[column(name)] : std::string();
        };
        std::vector<std::pair<std::string, std::string>> by_label;
        for (std::size_t i = 1; i < rows.size(); ++i)
            by_label.emplace_back(cell(rows[i], "Label"), cell(rows[i], "Mood"));
        std::sort(by_label.begin(), by_label.end());
        const bool mood = column("Mood") < layout.header.size();
        EXPECT_EQ(by_label, (std::vector<std::pair<std::string, std::string>>{
                                {"", ""}, {"lab1", mood ? "Mood:calm" : ""}, {"lab3", mood ? "Mood:dark" : ""}}));
        const auto reread = read_project(path, 30);
        ASSERT_EQ(reread.unreadable, "");
        EXPECT_EQ(reread.cuelist.cues, list.cues);
        EXPECT_EQ(read_scripts_sheet(path).value(), *sheets.scripts);
        const auto script_rows = shown_rows(path, "scripts");
        ASSERT_EQ(script_rows.size(), 3u);
        EXPECT_EQ(script_rows[0], (std::vector<std::string>{"Notes", "Script", "CueId"}));
        EXPECT_EQ(script_rows[1], (std::vector<std::string>{"first", "print('lab1')", "1"}));
        EXPECT_EQ(script_rows[2], (std::vector<std::string>{"", "print('new')", std::to_string(added)}));
    }
}

TEST(SheetColumns, AHeaderWithoutOneOfOursIsHeldWithItsCause) {
    struct Case {
        const char* sheet;
        std::vector<std::string> header;
        const char* missing;
    };
    const std::vector<Case> cases = {
        {"cuelist", {"Track", "Time", "Beatgrid", "Mood", "Beat", "Id"}, "\"Label\""},
        {"cuelist", {"track", "Time", "Beatgrid", "Label", "Beat", "Id"}, "\"Track\""},
        {"setlist", {"Track", "Notes"}, "\"Timecode\""},
        {"meta", {"Value", "Key2"}, "\"Key\""},
        {"scripts", {"CueId", "Text"}, "\"Script\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        TempDir dir;
        const auto path = dir / "project.ods";
        ods::Sheet sheet{c.sheet, {}};
        sheet.append_row(texts(c.header));
        sheet.append_row(texts({"x", "y"}));
        save(path, {sheet});
        const auto before = read_file(path);
        const auto stored = read_project(path, 30);
        EXPECT_NE(stored.unreadable.find(c.missing), std::string::npos) << stored.unreadable;
        EXPECT_NE(stored.unreadable.find(std::string("\"") + c.sheet + "\""), std::string::npos) << stored.unreadable;
        // Held as the program holds it at start: no writer touches the file.
        hold_workbook(path, stored.unreadable);
        EXPECT_FALSE(write_project_sheets(path, ProjectSheets{}).has_value());
        EXPECT_FALSE(update_scripts_sheet(path, [](ScriptMap&) { return true; }).has_value());
        release_workbook(path);
        EXPECT_EQ(read_file(path), before);
        if (std::string_view(c.sheet) == "scripts") {
            EXPECT_FALSE(update_scripts_sheet(path, [](ScriptMap&) { return true; }).has_value())
                << "a scripts sheet that cannot be read by its header is not written back";
        }
    }
}

}  // namespace
