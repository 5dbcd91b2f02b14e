#include "app/shell/cue_list_actions.h"

#include <gtest/gtest.h>

#include <shared_mutex>

#include "project/cuelist.h"
#include "project/fake_dialogs.h"
#include "project/workbook.h"
#include "testsupport/temp_dir.h"
#include "web/log_capture.h"

namespace nv::shell {
namespace {

using project::test::FakeDialogs;
using test::TempDir;
using test::write_file;

// The window as the handlers left it.
struct FakeView final : CueListView {
    bool present = true;
    bool visible = true;
    std::string filter;
    std::vector<CueListRow> rows;
    int fills = 0;
    int clears = 0;
    int redraws = 0;
    double scroll = 0.0;
    double height = 400.0;
    std::optional<std::uint32_t> highlighted;

    bool exists() const override { return present; }
    bool shown() const override { return present && visible; }
    void show_rows(const std::string& f, const std::vector<CueListRow>& r) override {
        filter = f;
        rows = r;
        ++fills;
    }
    void clear_rows() override {
        rows.clear();
        ++clears;
    }
    double scroll_y() const override { return scroll; }
    double view_height() const override { return height; }
    void set_scroll_y(double y) override { scroll = y; }
    void highlight_cue(std::uint32_t id) override { highlighted = id; }
    void request_redraw() override { ++redraws; }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.track + "/" + r.cue.label);
        return out;
    }
};

struct CueListFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::string filter;
    std::vector<msg::DeckCommand> deck_commands;
    std::vector<msg::ScriptCommand> script_commands;
    CueListPorts ports;

    CueListFixture() {
        ports.cuelist = std::make_shared<project::SharedCuelist>();
        ports.frame_rate = [] { return 25.0; };
        ports.track_filter = [this] { return filter; };
        ports.deck_command = [this](msg::DeckCommand c) { deck_commands.push_back(std::move(c)); };
        ports.script_command = [this](msg::ScriptCommand c) { script_commands.push_back(std::move(c)); };
        ports.view = view;
        ports.dialogs = dialogs;
        ports.files = std::make_shared<project::ProjectFiles>();
        ports.files->cuelist = ports.cuelist;
        ports.files->project_file = dir / "project.ods";
        ports.files->config_dir = dir.path();
        ports.importer = BackgroundImport::inline_runner();
    }
    project::CuelistManager& list() { return ports.cuelist->manager; }
    // Night Drive: ids 0 (1 s), 1 (2 s); Dawn: id 2 (5 s).
    void three_cues() {
        list().add_cue("Night Drive", 1.0, 4.0);
        list().add_cue("Night Drive", 2.0, 8.0);
        list().add_cue("Dawn", 5.0, 1.5);
        ports.cuelist->publish();
    }
    const msg::CueEntry* cue(const std::string& track, std::uint32_t id) {
        const auto* cues = list().cues_for_track(track);
        if (!cues) return nullptr;
        for (const auto& c : *cues)
            if (c.id == id) return &c;
        return nullptr;
    }
    const msg::CueEntry* published(const std::string& track, std::uint32_t id) {
        const auto map = ports.cuelist->published.load();
        if (!map || !map->contains(track)) return nullptr;
        for (const auto& c : map->at(track))
            if (c.id == id) return &c;
        return nullptr;
    }
    std::size_t published_count() {
        const auto map = ports.cuelist->published.load();
        std::size_t n = 0;
        if (map)
            for (const auto& [t, cues] : *map) n += cues.size();
        return n;
    }
    std::size_t deck_refreshes() const {
        std::size_t n = 0;
        for (const auto& c : deck_commands) n += std::holds_alternative<msg::deck_command::RefreshDeckCues>(c);
        return n;
    }
};

TEST(CueListRows, OrderTracksFilterAndTexts) {
    project::CuelistManager list;
    list.add_cue("zeta", 3.0, 2.5);
    list.add_cue("zeta", 1.0, 12.0);  // sorts before the first
    list.add_cue("beta", 2.0, 0.0);
    list.tracks = {"zeta", "missing", "zeta"};  // a name without cues, and one listed twice
    list.cues["apple"] = {msg::CueEntry{"a", 4.0, 0.0, 9, false}};
    list.cues["Banana"] = {msg::CueEntry{"B", 4.0, 0.0, 8, true}};
    list.cues["empty"] = {};

    const auto all = cue_list_rows(list, "", 25.0);
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& r : all) got.emplace_back(r.track, r.cue.id);
    // Listed tracks first; the rest in byte order, capital B before small a.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{
                       {"zeta", 1}, {"zeta", 0}, {"Banana", 8}, {"apple", 9}, {"beta", 2}}));
    EXPECT_EQ(all[0].cue.beat, "12.00");
    EXPECT_EQ(all[1].cue.beat, "2.50");
    EXPECT_EQ(all[1].cue.timecode, "00:00:03:00");
    EXPECT_TRUE(all[2].cue.beat_sync);

    struct Case {
        const char* filter;
        std::size_t rows;
    };
    // Exact titles only; a title without cues gives an empty table.
    for (const Case c : {Case{"zeta", 2}, Case{"Zeta", 0}, Case{"zeta ", 0}, Case{"missing", 0}, Case{"empty", 0}}) {
        const auto rows = cue_list_rows(list, c.filter, 25.0);
        EXPECT_EQ(rows.size(), c.rows) << c.filter;
        for (const auto& r : rows) EXPECT_EQ(r.track, c.filter);
    }
}

TEST(CueListRows, ScrollBringsTheRowWhollyIntoView) {
    struct Case {
        std::size_t row;
        double scroll, height;
        std::optional<double> want;
    };
    const Case cases[] = {
        {0, -200, 400, 0.0},           // above: its top to the top
        {30, 0, 400, -840.0},          // below: its bottom to the bottom
        {9, 0, 400, std::nullopt},     // the last wholly shown row
        {10, 0, 400, -40.0},           // the first row past the bottom
        {5, -120, 400, std::nullopt},  // in view while scrolled
        {2, -81, 400, -80.0},          // its top edge hidden by one pixel
    };
    for (const auto& c : cases) EXPECT_EQ(scroll_to_show_row(c.row, c.scroll, c.height), c.want) << c.row;
}

TEST(CueListRows, BeatTextsAreFiniteDecimals) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {{"2.5", 2.5},          {"-2.5", -2.5},         {"+2.5", 2.5},        {"12", 12.0},
                          {".5", 0.5},           {"1e3", 1000.0},        {"abc", std::nullopt}, {" 2.5", 2.5},
                          {"2.5\t ", 2.5},         {"", std::nullopt},      {"  ", std::nullopt}, {"2 .5", std::nullopt},    {"nan", std::nullopt}, {"inf", std::nullopt},
                          {"-Infinity", std::nullopt}, {"1e400", std::nullopt}, {"+-1", std::nullopt},
                          {"++1", std::nullopt}, {"0x10", std::nullopt}, {"2,5", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_beat_text(c.text), c.value) << c.text;
}

TEST_F(CueListFixture, RefreshFillsTheWindowWithTheFilterAndFindsTheCue) {
    three_cues();
    EXPECT_EQ(refresh_cue_list(ports, 2u), 2u);
    EXPECT_EQ(view->filter, "");
    EXPECT_EQ(view->labels().size(), 3u);
    filter = "Dawn";
    EXPECT_EQ(refresh_cue_list(ports, 1u), std::nullopt);  // not under this filter
    EXPECT_EQ(view->filter, "Dawn");
    EXPECT_EQ(view->rows, (std::vector<CueListRow>{CueListRow{"Dawn", {"1.50", "", "00:00:05:00", 2, 5.0, false}}}));
    // A window that is gone is not touched.
    view->present = false;
    const int fills = view->fills;
    EXPECT_EQ(refresh_cue_list(ports, 2u), std::nullopt);
    EXPECT_EQ(view->fills, fills);
}

TEST_F(CueListFixture, EditsChangeTheListPublishItAndTellTheDecks) {
    struct Case {
        const char* name;
        std::function<void(const CueListPorts&)> edit;
        std::function<bool(const msg::CueEntry&)> changed;  // checked on the list and on what cue firing reads
        std::size_t deck_refreshes;
    };
    const std::string t = "Night Drive";
    const Case cases[] = {
        {"rename", [&](auto& p) { rename_cue(p, t, 1, "Drop"); }, [](auto& c) { return c.label == "Drop"; }, 6},
        {"rename to empty", [&](auto& p) { rename_cue(p, t, 1, ""); }, [](auto& c) { return c.label.empty(); }, 6},
        {"timecode", [&](auto& p) { set_cue_timecode(p, t, 1, "00:01:02:12"); },
         [](auto& c) { return c.time == 62.48; }, 6},
        {"timecode with plus signs", [&](auto& p) { set_cue_timecode(p, t, 1, "+0:+0:+3:+0"); },
         [](auto& c) { return c.time == 3.0; }, 6},
        {"beat", [&](auto& p) { set_cue_beat(p, t, 1, "2.5"); }, [](auto& c) { return c.beatgrid == 2.5; }, 0},
        {"beat sync", [&](auto& p) { set_cue_beat_sync(p, t, 1, true); }, [](auto& c) { return c.beat_sync; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ports.cuelist->manager = {};
        three_cues();
        list().set_cue_label(t, 1, "Before");
        ports.cuelist->publish();
        deck_commands.clear();
        const int fills = view->fills;
        c.edit(ports);
        ASSERT_TRUE(cue(t, 1));
        EXPECT_TRUE(c.changed(*cue(t, 1)));
        ASSERT_TRUE(published(t, 1));
        EXPECT_TRUE(c.changed(*published(t, 1)));
        EXPECT_EQ(deck_refreshes(), c.deck_refreshes);
        for (std::size_t i = 0; i < deck_commands.size(); ++i)
            EXPECT_EQ(deck_commands[i], msg::DeckCommand(msg::deck_command::RefreshDeckCues{std::uint8_t(i + 1)}));
        EXPECT_EQ(view->fills, fills + 1);
        EXPECT_TRUE(script_commands.empty());
        // The beat shows with two decimals.
        if (std::string_view(c.name) == "beat") {
            EXPECT_EQ(view->rows[1].cue.beat, "2.50");
        }
    }
}

TEST_F(CueListFixture, RefusedTextsChangeNothingAndShowTheStoredValueAgain) {
    three_cues();
    web::test::LogCapture log;
    const msg::CueEntry before = *cue("Night Drive", 1);
    for (const char* text : {"abc", "2 .5", "nan", "inf", ""}) set_cue_beat(ports, "Night Drive", 1, text);
    for (const char* text : {"1:2:3", "00:00:01:xx", "00:00:01:00 "}) set_cue_timecode(ports, "Night Drive", 1, text);
    EXPECT_EQ(*cue("Night Drive", 1), before);
    EXPECT_EQ(*published("Night Drive", 1), before);
    EXPECT_EQ(deck_refreshes(), 0u);
    // Every refused text refills the window, so the row shows the stored value.
    EXPECT_EQ(view->fills, 8);
    EXPECT_EQ(view->rows[1].cue.beat, "8.00");
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3: Failed to convert timecode to position for track Night Drive cue 1"),
              3u);
}

TEST_F(CueListFixture, EditsOfACueThatIsNotThereChangeNothing) {
    three_cues();
    const auto before = ports.cuelist->manager.cues;
    rename_cue(ports, "Dawn", 1, "x");  // id 1 is Night Drive's
    set_cue_beat_sync(ports, "Nobody", 0, true);
    set_cue_timecode(ports, "Dawn", 7, "00:00:01:00");
    EXPECT_EQ(ports.cuelist->manager.cues, before);
}

TEST_F(CueListFixture, DeleteAsksTheScriptEngineOnlyAfterACueWentAway) {
    three_cues();
    delete_cue(ports, "Dawn", 1);  // a stale row: id 1 belongs to another track
    delete_cue(ports, "Night Drive", 7);
    EXPECT_TRUE(script_commands.empty());
    EXPECT_EQ(published_count(), 3u);
    EXPECT_EQ(deck_refreshes(), 12u);  // rows and decks refreshed all the same

    delete_cue(ports, "Night Drive", 0);
    ASSERT_EQ(script_commands.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<msg::script_command::DeleteScript>(script_commands[0]));
    EXPECT_EQ(std::get<msg::script_command::DeleteScript>(script_commands[0]).cue_id, 0u);
    EXPECT_EQ(cue("Night Drive", 0), nullptr);
    EXPECT_EQ(published("Night Drive", 0), nullptr);  // cue firing no longer sees it
    EXPECT_EQ(published_count(), 2u);
    EXPECT_EQ(view->labels(), (std::vector<std::string>{"Night Drive/", "Dawn/"}));
    EXPECT_EQ(deck_refreshes(), 18u);
}

TEST_F(CueListFixture, ClearEmptiesEverythingButKeepsIdsGoing) {
    three_cues();
    filter = "Dawn";
    refresh_cue_list(ports);
    clear_cue_list(ports);
    EXPECT_TRUE(list().cues.empty());
    EXPECT_TRUE(list().tracks.empty());
    EXPECT_EQ(published_count(), 0u);
    EXPECT_EQ(view->clears, 1);
    EXPECT_TRUE(view->rows.empty());
    EXPECT_EQ(deck_refreshes(), 6u);
    EXPECT_TRUE(script_commands.empty());  // the scripts stay stored
    EXPECT_EQ(filter, "Dawn");
    // The next cue does not take over a cleared cue's id (and with it its script).
    EXPECT_EQ(list().add_cue("Night Drive", 1.0, 0.0), 3u);
    // Clearing an empty list still empties the table.
    ports.cuelist->manager = {};
    clear_cue_list(ports);
    EXPECT_EQ(view->clears, 2);
    EXPECT_EQ(list().add_cue("x", 0, 0), 0u);
}

TEST_F(CueListFixture, ImportAsksWithThreeFiltersAndReplacesTheWholeList) {
    three_cues();
    write_file(dir / "cues.csv", "Track,Time,Beatgrid,Label,Beat,Id\nSunrise,1.5,2,Intro,true,40\nSunrise,0.5,1,Pre,0,41\n");
    dialogs->answers = {dir / "cues.csv"};
    import_cue_list(ports);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    const auto& request = dialogs->asked[0].request;
    EXPECT_EQ(dialogs->asked[0].kind, "open");
    EXPECT_EQ(request.filter_name, "Cuelist files");
    EXPECT_EQ(request.extension, "csv ods");
    ASSERT_EQ(request.more_filters.size(), 2u);
    EXPECT_EQ(request.more_filters[0].name, "CSV files");
    EXPECT_EQ(request.more_filters[0].extension, "csv");
    EXPECT_EQ(request.more_filters[1].name, "ODS spreadsheet");
    EXPECT_EQ(request.more_filters[1].extension, "ods");
    EXPECT_EQ(request.start_folder, dir.path());
    // Tracks that are not in the file are gone; the file's ids and counter come with it.
    EXPECT_EQ(list().cues.size(), 1u);
    EXPECT_EQ(published_count(), 2u);
    EXPECT_EQ(view->labels(), (std::vector<std::string>{"Sunrise/Intro", "Sunrise/Pre"}));
    EXPECT_EQ(deck_refreshes(), 6u);
    EXPECT_EQ(list().add_cue("Sunrise", 9, 0), 42u);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(CueListFixture, ImportThatFailsOrIsCancelledChangesNothing) {
    three_cues();
    const auto before = list().cues;
    web::test::LogCapture log;
    write_file(dir / "cues.CSV", "Track,Time,Beatgrid,Label,Beat\nSunrise,1,0,,true\n");
    dialogs->answers = {std::nullopt, dir / "cues.CSV", dir / "missing.csv"};
    for (int i = 0; i < 3; ++i) import_cue_list(ports);
    EXPECT_EQ(list().cues, before);
    EXPECT_EQ(published_count(), 3u);
    EXPECT_EQ(view->fills, 0);
    EXPECT_EQ(deck_refreshes(), 0u);
    EXPECT_EQ(log.count_containing(
                  "ERROR NembraViewer3: Failed to load cuelist from file: Unsupported file extension: CSV"),
              1u);
    EXPECT_EQ(log.count_containing("Failed to load cuelist from file: Failed to open file"), 1u);
    ASSERT_EQ(dialogs->errors.size(), 2u);
    EXPECT_EQ(dialogs->errors[0],
              (std::pair<std::string, std::string>{"Import failed",
                                                   "Failed to load cuelist from file: Unsupported file extension: CSV"}));
    // With the window gone nothing is imported.
    write_file(dir / "cues.csv", "Track,Time,Beatgrid,Label,Beat\nSunrise,1,0,,true\n");
    view->present = false;
    dialogs->answers = {dir / "cues.csv"};
    import_cue_list(ports);
    EXPECT_EQ(list().cues, before);
}

// A list that would not fit the room this project's workbook leaves is refused whole, with the room.
TEST_F(CueListFixture, ImportPastTheRoomTheWorkbookLeavesChangesNothing) {
    three_cues();
    const auto before = list().cues;
    list().byte_budget = 1 << 20;
    std::string csv = "Track,Time,Beatgrid,Label,Beat,Id\n";
    for (int i = 0; i < 40; ++i) csv += "Sunrise," + std::to_string(i) + ",0," + std::string(60000, 'x') + ",0,\n";
    write_file(dir / "cues.csv", csv);
    dialogs->answers = {dir / "cues.csv"};
    import_cue_list(ports);
    EXPECT_EQ(list().cues, before);
    EXPECT_EQ(list().byte_budget, 1u << 20);
    EXPECT_EQ(dialogs->errors,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Import failed",
                   "Failed to load cuelist from file: the cue list would be written in more than 1.0 MiB, the most "
                   "the rest of this workbook leaves room for"}}));
}

// The file is read on a thread of its own and applied where the UI loop runs it; meanwhile a second
// import is refused without a dialog, and the window gone by then gets nothing.
TEST_F(CueListFixture, ImportReadsOffTheUiThreadOneAtATime) {
    three_cues();
    const auto before = list().cues;
    std::vector<std::function<void()>> queued;
    ports.importer = std::make_shared<BackgroundImport>([&](std::function<void()> task) {
        queued.push_back(std::move(task));
        return true;
    });
    write_file(dir / "cues.csv", "Track,Time,Beatgrid,Label,Beat,Id\nSunrise,1.5,2,Intro,true,40\n");
    dialogs->answers = {dir / "cues.csv", dir / "cues.csv"};
    import_cue_list(ports);
    import_cue_list(ports);
    EXPECT_EQ(dialogs->asked.size(), 1u) << "no second file dialog while one import reads";
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(dialogs->errors[0].first, "Import running");
    ports.importer->join();
    EXPECT_EQ(list().cues, before) << "nothing applied before the UI loop runs the result";
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_FALSE(ports.importer->busy());
    EXPECT_EQ(view->labels(), (std::vector<std::string>{"Sunrise/Intro"}));
    EXPECT_EQ(deck_refreshes(), 6u);

    // Closed while reading: the result is dropped.
    queued.clear();
    dialogs->answers = {dir / "cues.csv"};
    list() = {};
    import_cue_list(ports);
    ports.importer->join();
    view->present = false;
    queued.at(0)();
    EXPECT_TRUE(list().cues.empty());
}

TEST_F(CueListFixture, RecordedCueIsScrolledIntoViewAndHighlightedInAShownWindow) {
    for (int i = 0; i < 30; ++i) list().add_cue("Night Drive", i, 0);
    const std::uint32_t id = list().add_cue("Night Drive", 100.0, 0);  // row 30
    view->visible = false;
    show_recorded_cue(ports, id);
    EXPECT_EQ(view->fills, 0);  // a hidden window is refilled when it opens
    EXPECT_FALSE(view->highlighted);

    view->visible = true;
    show_recorded_cue(ports, id);
    EXPECT_EQ(view->rows.size(), 31u);
    EXPECT_EQ(view->scroll, -840.0);
    EXPECT_EQ(view->highlighted, id);
    EXPECT_EQ(view->redraws, 1);

    // Filtered to another track: refilled, nothing to bring into view.
    view->highlighted.reset();
    filter = "Dawn";
    show_recorded_cue(ports, id);
    EXPECT_TRUE(view->rows.empty());
    EXPECT_FALSE(view->highlighted);
    EXPECT_EQ(view->scroll, -840.0);
}

TEST_F(CueListFixture, ABurstOfRecordedCuesIsShownOnceAfterIt) {
    three_cues();
    std::vector<std::function<void()>> queued;
    std::vector<std::pair<std::size_t, std::size_t>> deck_rows;  // deck index, rows
    RecordedCues recorded(
        std::make_shared<CueListPorts>(ports),
        [&](std::size_t i, std::vector<deck::CueRowView> rows) { deck_rows.emplace_back(i, rows.size()); },
        [&](std::function<void()> task) { queued.push_back(std::move(task)); });
    const auto a = list().add_cue("Night Drive", 3.0, 0);
    const auto b = list().add_cue("Dawn", 6.0, 0);
    const auto c = list().add_cue("Night Drive", 4.0, 0);
    recorded.add(1, "Night Drive", a);
    recorded.add(2, "Dawn", b);
    recorded.add(1, "Night Drive", c);
    recorded.add(7, "Night Drive", c);  // no such deck: only the window
    EXPECT_EQ(view->fills, 0);
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(deck_rows, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {1, 2}}));
    EXPECT_EQ(view->fills, 1);
    EXPECT_EQ(view->highlighted, c);
    // The next cue starts the next burst; a track without an entry empties the deck's rows.
    recorded.add(3, "Gone", 99);
    ASSERT_EQ(queued.size(), 2u);
    queued[1]();
    EXPECT_EQ(deck_rows.back(), (std::pair<std::size_t, std::size_t>{2, 0}));
    EXPECT_EQ(view->fills, 2);
}

TEST_F(CueListFixture, ScriptAndExportGoToTheirPorts) {
    std::vector<std::tuple<std::string, std::uint32_t, std::string>> opened;
    ports.open_cue_script = [&](const std::string& t, std::uint32_t id, const std::string& l) {
        opened.emplace_back(t, id, l);
    };
    edit_cue_script(ports, "Night Drive", 4, "Drop");
    EXPECT_EQ(opened, (std::vector<std::tuple<std::string, std::uint32_t, std::string>>{{"Night Drive", 4, "Drop"}}));
    three_cues();
    dialogs->answers = {dir / "export"};
    export_cue_list(ports);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, "save");
    EXPECT_EQ(project::read_cuelist_sheet(dir / "export.ods").cues, list().cues);
}

}  // namespace
}  // namespace nv::shell
