#include "app/shell/setlist_actions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/shell/timecode_fields.h"
#include "core/log.h"
#include "project/fake_dialogs.h"
#include "project/workbook.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;
using project::test::FakeDialogs;

// The setlist as titles with start times, and what the window was shown after each change.
struct Setlist {
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::vector<std::vector<project::SetlistRow>> shown;
    double fps = 25.0;
    SetlistActionPorts ports;

    explicit Setlist(std::vector<std::pair<std::string, double>> entries = {}) {
        ports.setlist = std::make_shared<project::SharedSetlist>();
        for (auto& [title, time] : entries) {
            ports.setlist->manager.titles.push_back(title);
            ports.setlist->manager.times.push_back(time);
        }
        ports.frame_rate = [this] { return fps; };
        ports.show_rows = [this](const std::vector<project::SetlistRow>& rows) { shown.push_back(rows); };
        ports.dialogs = dialogs;
        ports.importer = BackgroundImport::inline_runner();
    }
    project::SetlistManager& m() { return ports.setlist->manager; }
    std::vector<std::string> titles() { return m().titles; }
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SetlistActions, DeleteGoesByPositionWhileTheEntryHoldsTheRowsTitle) {
    Setlist s({{"Intro", 0}, {"Peak", 60}, {"Intro", 120}});
    delete_setlist_row(s.ports, 2, "Intro");
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"Intro", "Peak"})) << "the row used, not the first Intro";
    EXPECT_EQ(s.m().times, (std::vector<double>{0, 60}));
    // The entries moved since the row showed them: nothing goes.
    delete_setlist_row(s.ports, 1, "Intro");
    delete_setlist_row(s.ports, 5, "Peak");
    delete_setlist_row(s.ports, -1, "Peak");
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"Intro", "Peak"}));
    EXPECT_EQ(s.shown.size(), 4u) << "every request shows the rows";
    // The duplicate check follows: one Intro is left, so adding it is refused; once it is gone it is not.
    s.m().add_track("Intro", 5);
    EXPECT_EQ(s.titles().size(), 2u);
    delete_setlist_row(s.ports, 0, "Intro");
    s.m().add_track("Intro", 5);
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"Peak", "Intro"}));
}

TEST(SetlistActions, EditsAreGuardedByTheTitleTheRowShowed) {
    Setlist s({{"A", 0}, {"B", 10}, {"A", 20}});
    rename_setlist_row(s.ports, 2, "A", " Closing ");
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"A", "B", " Closing "})) << "as typed, the row used";
    rename_setlist_row(s.ports, 1, "A", "X");
    rename_setlist_row(s.ports, 3, "A", "X");
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"A", "B", " Closing "}));
    // Renamed away, the old title may be added again; the new one may not.
    s.m().add_track("A", 1);
    s.m().add_track(" Closing ", 1);
    EXPECT_EQ(s.titles().size(), 3u);
    rename_setlist_row(s.ports, 0, "A", "Opening");
    s.m().add_track("A", 1);
    EXPECT_EQ(s.titles().back(), "A");

    // An empty hour, minutes 1 and seconds 90 at 25 fps: 150 s, shown as 00:02:30:00.
    retime_setlist_row(s.ports, 1, "B", "", "1", "90", "0");
    EXPECT_DOUBLE_EQ(s.m().times[1], 150.0);
    const auto& row = s.shown.back()[1];
    EXPECT_EQ((std::vector<std::string>{row.hour, row.minute, row.second, row.frame}),
              (std::vector<std::string>{"00", "02", "30", "00"}));
    retime_setlist_row(s.ports, 1, "Other", "1", "0", "0", "0");
    EXPECT_DOUBLE_EQ(s.m().times[1], 150.0);
}

// The rows a change shows are those of the whole setlist, whatever was built before.
TEST(SetlistActions, ShownRowsFollowEveryChangeAndTheFrameRate) {
    Setlist s({{"A", 0}, {"B", 60}, {"C", 120}});
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& r : s.shown.back())
            out.push_back(r.title + "@" + std::to_string(r.index) + "=" + r.hour + ":" + r.minute + ":" + r.second +
                          ":" + r.frame);
        return out;
    };
    show_setlist(s.ports);
    delete_setlist_row(s.ports, 0, "A");
    EXPECT_EQ(texts(), (std::vector<std::string>{"B@0=00:01:00:00", "C@1=00:02:00:00"}));
    s.fps = 30;
    retime_setlist_row(s.ports, 1, "C", "0", "0", "1", "15");
    EXPECT_EQ(texts(), (std::vector<std::string>{"B@0=00:01:00:00", "C@1=00:00:01:15"}));
    s.fps = 25;
    show_setlist(s.ports);
    EXPECT_EQ(texts(), (std::vector<std::string>{"B@0=00:01:00:00", "C@1=00:00:01:13"}));
    add_setlist_track(s.ports);
    EXPECT_EQ(texts().back(), "@2=00:00:00:00");
}

TEST(SetlistActions, SortIsStableByTimeWithNotANumberLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<std::pair<std::string, double>> entries;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{{"A", 10}, {"B", 5}, {"C", 5}}, {"B", "C", "A"}},
        {{{"X", nan}, {"Y", 3}, {"Z", 1}, {"W", nan}}, {"Z", "Y", "X", "W"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Setlist s(c.entries);
        sort_setlist(s.ports);
        EXPECT_EQ(s.titles(), c.want);
        ASSERT_EQ(s.shown.size(), 1u);
        EXPECT_EQ(s.shown[0].size(), c.want.size());
    }
}

// A full setlist takes no new row: the window says why, and an empty row it has is still the
// one handed over.
TEST(SetlistActions, AddOnAFullSetlistIsRefusedWithTheLimitsText) {
    Setlist full;
    for (std::uint64_t i = 0; i < project::kMaxDataRows; ++i) full.m().add_track("Song " + std::to_string(i), 0.0);
    EXPECT_EQ(add_setlist_track(full.ports), std::nullopt);
    EXPECT_EQ(full.m().titles.size(), project::kMaxDataRows);
    EXPECT_EQ(full.dialogs->errors,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Track not added",
                   "Track not added to the setlist: the setlist holds 100000 tracks, the most a project can hold"}}));
    full.m().set_title(5, "");
    EXPECT_EQ(add_setlist_track(full.ports), 5u);
    EXPECT_EQ(full.dialogs->errors.size(), 1u);
}

TEST(SetlistActions, AddHandsOverTheFirstEmptyRowAndClearEmpties) {
    Setlist empty;
    EXPECT_EQ(add_setlist_track(empty.ports), 0u);
    EXPECT_EQ(empty.shown.back().size(), 1u);
    EXPECT_EQ(empty.shown.back()[0].hour, "00");

    Setlist older({{"A", 0}, {"", 30}, {"B", 60}});
    EXPECT_EQ(add_setlist_track(older.ports), 1u) << "the older empty row is the one to edit";

    clear_setlist(older.ports);
    EXPECT_TRUE(older.titles().empty());
    EXPECT_TRUE(older.m().times.empty());
    EXPECT_TRUE(older.shown.back().empty());
}

TEST(SetlistActions, TheHighlightFollowsTheFilterTrack) {
    const auto rows = project::build_setlist_rows({"A", "B", "A", "C"}, {0, 1, 2, 3}, 25);
    struct Case {
        const char* filter;
        int clicked;
        int want;
    };
    for (const Case& c : {Case{"", 1, -1}, Case{"A", 2, 2}, Case{"A", 1, 0}, Case{"C", -1, 3}, Case{"D", 3, -1},
                          Case{"B", 9, 1}}) {
        EXPECT_EQ(highlighted_setlist_row(rows, c.filter, c.clicked), c.want) << c.filter << " " << c.clicked;
    }
}

TEST(SetlistActions, CsvHasTheTablesFieldsWithoutLeadingZeros) {
    struct Case {
        double fps;
        double seconds;
        const char* want;
    };
    const Case cases[] = {
        {25.0, 3725.5, "1,2,5,13"},  // 93,138 frames after rounding 93,137.5 away from zero
        {24.0, 61.0, "0,1,1,0"},
        {30.0, 0.0, "0,0,0,0"},
        // At 29.97 the labels are drop-frame, as the table shows them.
        {29.97, timecode_to_seconds("1", "0", "0", "0", 29.97), "1,0,0,0"},
        {29.97, timecode_to_seconds("0", "10", "0", "0", 29.97), "0,10,0,0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setlist_csv({"T"}, {c.seconds}, c.fps), std::string("Track,Hours,Minutes,Seconds,Frames\nT,") +
                                                             c.want + "\n")
            << c.fps << " " << c.seconds;
    }
    EXPECT_EQ(setlist_csv({}, {}, 25), "Track,Hours,Minutes,Seconds,Frames\n");
    EXPECT_EQ(setlist_csv({"Artist, Title", "Say \"hi\"", "=1+1"}, {0, 0, 0}, 25),
              "Track,Hours,Minutes,Seconds,Frames\n\"Artist, Title\",0,0,0,0\n\"Say \"\"hi\"\"\",0,0,0,0\n'=1+1,0,0,0,0\n");
}

TEST(SetlistActions, ExportWritesCsvByTheNameAndOdsOtherwise) {
    test::TempDir dir;
    Setlist s({{"Artist, Title", 3725.5}});
    s.ports.config_dir = dir.path();
    for (const char* name : {"setlist.CSV", "setlist.ods", "setlist.txt", "setlist", ".csv"}) {
        s.dialogs->answers.push_back(dir / name);
        export_setlist_file(s.ports);
        const std::string data = read(dir / name);
        if (std::string(name) == "setlist.CSV")
            EXPECT_EQ(data, "Track,Hours,Minutes,Seconds,Frames\n\"Artist, Title\",1,2,5,13\n");
        else
            EXPECT_EQ(data.substr(0, 2), "PK") << name << " is an ODS workbook";
    }
    const auto& request = s.dialogs->asked.at(0).request;
    EXPECT_EQ(s.dialogs->asked[0].kind, "save");
    EXPECT_EQ(request.filter_name, "ODS spreadsheet");
    ASSERT_EQ(request.more_filters.size(), 1u);
    EXPECT_EQ(request.more_filters[0].name, "CSV files");
    EXPECT_EQ(request.start_folder, dir.path());
    EXPECT_EQ(project::read_setlist_sheet(dir / "setlist.ods", 25).titles, std::vector<std::string>{"Artist, Title"});

    // Cancelled: nothing; a folder that is not there: logged and shown.
    export_setlist_file(s.ports);
    log::ScopedCapture capture;
    s.dialogs->answers.push_back(dir / "missing" / "x.csv");
    export_setlist_file(s.ports);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to save setlist: "));
    ASSERT_EQ(s.dialogs->errors.size(), 1u);
    EXPECT_EQ(s.dialogs->errors[0].first, "Export failed");

    // A CSV name that leads to a held project workbook leaves it as it is, and says why.
    test::write_file(dir / "project.ods", "PK held");
    fs::create_symlink("project.ods", dir / "held.csv");
    project::hold_workbook(dir / "project.ods", "cut short");
    s.dialogs->answers.push_back(dir / "held.csv");
    export_setlist_file(s.ports);
    project::release_workbook(dir / "project.ods");
    EXPECT_EQ(read(dir / "project.ods"), "PK held");
    ASSERT_EQ(s.dialogs->errors.size(), 2u);
    EXPECT_NE(s.dialogs->errors[1].second.find("could not be read at start (cut short)"), std::string::npos)
        << s.dialogs->errors[1].second;
}

// The Set List's own CSV comes back as it went out: the formula guard's apostrophe is taken off
// again, and one the title really starts with survives.
TEST(SetlistActions, ItsOwnCsvImportsBackUnchanged) {
    test::TempDir dir;
    const std::vector<std::string> titles = {"-x",      "=1",        "+44",        "@home",     "'quoted", "a,b",
                                             "say \"hi\"", "'",         "''",         "'-Intro-",  "\tTab",   "\rCR",
                                             "-Intro-", "it's",      "plain title", "two\nlines", ""};
    Setlist out;
    for (std::size_t i = 0; i < titles.size(); ++i) out.m().add_track(titles[i], 60.0 * double(i));
    ASSERT_EQ(out.titles(), titles);
    out.dialogs->answers.push_back(dir / "round.csv");
    export_setlist_file(out.ports);
    ASSERT_TRUE(out.dialogs->errors.empty());
    // What other programs read: quoted as RFC 4180 says, formula leads and apostrophes marked.
    const std::string csv = read(dir / "round.csv");
    for (const char* line : {"\n'-x,0,0,0,0\n", "\n'=1,0,1,0,0\n", "\n''quoted,0,4,0,0\n", "\n\"a,b\",0,5,0,0\n",
                             "\n\"say \"\"hi\"\"\",0,6,0,0\n", "\nit's,0,13,0,0\n"})
        EXPECT_NE(csv.find(line), std::string::npos) << line;

    Setlist in({{"Before", 1.0}});
    in.dialogs->answers.push_back(dir / "round.csv");
    import_setlist_file(in.ports);
    EXPECT_TRUE(in.dialogs->errors.empty());
    EXPECT_EQ(in.titles(), titles);
    EXPECT_EQ(in.m().times, out.m().times);
}

// At 29.97 the CSV holds the table's drop-frame labels, and they read back to the same frame.
TEST(SetlistActions, DropFrameTimesComeBackFromItsOwnCsv) {
    test::TempDir dir;
    Setlist out;
    out.fps = 29.97;
    for (const auto& [h, m, sec, f] : {std::array<const char*, 4>{"0", "9", "0", "0"}, {"0", "1", "0", "2"},
                                       {"1", "23", "45", "17"}, {"0", "59", "59", "29"}})
        out.m().add_track(std::string(h) + ":" + m + ":" + sec + ":" + f, timecode_to_seconds(h, m, sec, f, 29.97));
    out.dialogs->answers.push_back(dir / "df.csv");
    export_setlist_file(out.ports);
    Setlist in;
    in.fps = 29.97;
    in.dialogs->answers.push_back(dir / "df.csv");
    import_setlist_file(in.ports);
    EXPECT_EQ(in.titles(), out.titles());
    EXPECT_EQ(in.m().times, out.m().times);
}

TEST(SetlistActions, ImportReplacesTheSetlistOrLeavesItWithAnError) {
    test::TempDir dir;
    Setlist s({{"Kept", 5}});
    s.ports.config_dir = dir.path();
    test::write_file(dir / "list.csv", "Track,Seconds\nOne,10\nTwo,20\n");
    test::write_file(dir / "broken.ods", "not a workbook");
    s.m().cut_on_reading = true;

    s.dialogs->answers.push_back(dir / "list.csv");
    import_setlist_file(s.ports);
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_FALSE(s.m().cut_on_reading) << "the whole setlist is now the file's";
    EXPECT_EQ(s.shown.back().size(), 2u);
    const auto& request = s.dialogs->asked.at(0).request;
    EXPECT_EQ(request.filter_name, "Setlist files");
    EXPECT_EQ(request.extension, "csv nml ods");
    ASSERT_EQ(request.more_filters.size(), 3u);
    EXPECT_EQ(request.more_filters[1].name, "Traktor NML");

    log::ScopedCapture capture;
    s.dialogs->answers.push_back(dir / "broken.ods");
    import_setlist_file(s.ports);
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to import setlist: "));
    ASSERT_EQ(s.dialogs->errors.size(), 1u);
    EXPECT_EQ(s.dialogs->errors[0].first, "Import failed");

    // A CSV without one usable row is refused in the same dialog, and nothing changes.
    test::write_file(dir / "wide.csv", "a,b,c\nOne,1,2\n");
    s.dialogs->answers.push_back(dir / "wide.csv");
    import_setlist_file(s.ports);
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two"}));
    ASSERT_EQ(s.dialogs->errors.size(), 2u);
    EXPECT_EQ(s.dialogs->errors[1].first, "Import failed");
    EXPECT_EQ(s.dialogs->errors[1].second.substr(0, 45), "Couldn't import wide.csv: its rows have 3 fie");

    // An extension the import leaves alone changes nothing.
    test::write_file(dir / "notes.txt", "x,1\n");
    s.dialogs->answers.push_back(dir / "notes.txt");
    import_setlist_file(s.ports);
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two"}));
}

// What the window keeps after a rename is what comes back from the workbook at the next start.
TEST(SetlistActions, ARenameOntoAnotherRowsTitleIsRefused) {
    struct Case {
        int row;
        std::string was, title;
        std::vector<std::string> after;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{
             {1, "Peak", "Intro", {"Intro", "Peak", "Break"}, true},
             {2, "Break", "Peak", {"Intro", "Peak", "Break"}, true},
             {1, "Peak", "Peak", {"Intro", "Peak", "Break"}, false},
             {1, "Peak", "intro", {"Intro", "intro", "Break"}, false},
             {2, "Break", "Outro", {"Intro", "Peak", "Outro"}, false},
         }) {
        test::TempDir dir;
        Setlist s({{"Intro", 0}, {"Peak", 60}, {"Break", 90}});
        s.ports.project_file = dir / "project.ods";
        rename_setlist_row(s.ports, c.row, c.was, c.title);
        EXPECT_EQ(s.titles(), c.after) << c.title;
        ASSERT_FALSE(s.shown.empty());
        EXPECT_EQ(s.shown.back().at(static_cast<std::size_t>(c.row)).title, c.after[static_cast<std::size_t>(c.row)])
            << "the field shows what is kept";
        ASSERT_EQ(s.dialogs->errors.size(), c.refused ? 1u : 0u) << c.title;
        if (c.refused) {
            EXPECT_EQ(s.dialogs->errors[0].first, "Rename refused");
            EXPECT_EQ(s.dialogs->errors[0].second,
                      "Track " + c.title + " is already in the setlist; each row needs its own title.");
        }
    }
}

// The file is read on a thread of its own and applied where the UI loop runs it; the window says it
// is importing meanwhile, and a second import is refused without opening another file dialog.
TEST(SetlistActions, ImportReadsOffTheUiThreadOneAtATime) {
    test::TempDir dir;
    Setlist s({{"Kept", 5}});
    std::vector<std::function<void()>> queued;
    bool loop = true;
    s.ports.importer = std::make_shared<BackgroundImport>([&](std::function<void()> task) {
        if (loop) queued.push_back(std::move(task));
        return loop;
    });
    std::vector<bool> importing;
    s.ports.importing = [&](bool on) { importing.push_back(on); };
    test::write_file(dir / "list.csv", "Track,Seconds\nOne,10\nTwo,20\n");
    test::write_file(dir / "wide.csv", "a,b,c\nOne,1,2\n");

    s.dialogs->answers = {dir / "list.csv", dir / "list.csv"};
    import_setlist_file(s.ports);
    import_setlist_file(s.ports);
    EXPECT_EQ(s.dialogs->asked.size(), 1u);
    ASSERT_EQ(s.dialogs->errors.size(), 1u);
    EXPECT_EQ(s.dialogs->errors[0].first, "Import running");
    s.ports.importer->join();
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"Kept"})) << "nothing applied before the UI loop runs it";
    EXPECT_EQ(importing, (std::vector<bool>{true}));
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(importing, (std::vector<bool>{true, false}));

    // A refusal comes the same way, once the read has ended.
    s.dialogs->answers = {dir / "wide.csv"};
    import_setlist_file(s.ports);
    s.ports.importer->join();
    EXPECT_EQ(s.dialogs->errors.size(), 1u);
    queued.at(1)();
    ASSERT_EQ(s.dialogs->errors.size(), 2u);
    EXPECT_EQ(s.dialogs->errors[1].first, "Import failed");
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two"}));

    // An edit made while the file is read wins over the import, which says it was not applied.
    test::write_file(dir / "other.csv", "Track,Seconds\nThree,30\n");
    s.dialogs->answers = {dir / "other.csv"};
    import_setlist_file(s.ports);
    s.ports.importer->join();
    rename_setlist_row(s.ports, 1, "Two", "Two (edited)");
    queued.at(2)();
    ASSERT_EQ(s.dialogs->errors.size(), 3u);
    EXPECT_EQ(s.dialogs->errors[2].first, "Import not applied");
    EXPECT_EQ(s.titles(), (std::vector<std::string>{"One", "Two (edited)"}));

    // With no UI loop left (shutdown) the result is dropped and the next import may start.
    loop = false;
    s.dialogs->answers = {dir / "list.csv"};
    import_setlist_file(s.ports);
    s.ports.importer->join();
    EXPECT_FALSE(s.ports.importer->busy());
    EXPECT_EQ(s.dialogs->asked.size(), 4u);
}

}  // namespace
}  // namespace nv::shell
