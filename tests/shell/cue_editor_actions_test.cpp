#include "app/shell/cue_editor_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "controller/cue_marker_model.h"
#include "controller/cue_row_model.h"
#include "project/fake_dialogs.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "qt_app.h"
#include "web/log_capture.h"

namespace nv::shell {
namespace {

using controller::CueMarker;
using controller::CueRow;

// The window as the handlers leave it, over the real models so in-place refills can be counted.
struct FakeEditorView final : waveform::quick::CueEditorView {
    bool present = true;
    double fps = 25.0;
    int selected = -1;
    std::optional<double> centred;
    controller::CueMarkerModel marker_model;
    controller::CueRowModel row_model;

    bool exists() const override { return present; }
    bool visible() const override { return present; }
    void set_linked_deck(int) override {}
    void set_time(double) override {}
    void set_index(int i) override { selected = i; }
    void set_title(const std::string&) override {}
    void set_artist(const std::string&) override {}
    void set_frame_rate(double f) override { fps = f; }
    void set_length(double) override {}
    void clear_waveform_image() override {}
    void clear_overview_image() override {}
    void set_markers(std::vector<CueMarker> m) override { marker_model.set_rows(m); }
    void set_rows(std::vector<CueRow> r) override { row_model.set_rows(r); }
    double frame_rate() const override { return fps; }
    std::vector<CueMarker> markers() const override { return marker_model.rows(); }
    void center_on_time(double t) override { centred = t; }
    void request_redraw() override {}
    void show() override {}
};

struct CueListStandIn final : CueListView {
    int fills = 0;
    bool exists() const override { return true; }
    bool shown() const override { return true; }
    void show_rows(const std::string&, const std::vector<CueListRow>&) override { ++fills; }
    void clear_rows() override {}
    double scroll_y() const override { return 0; }
    double view_height() const override { return 400; }
    void set_scroll_y(double) override {}
    void highlight_cue(std::uint32_t) override {}
    void request_redraw() override {}
};

struct CueEditorFixture : ::testing::Test {
    std::shared_ptr<FakeEditorView> view = std::make_shared<FakeEditorView>();
    std::shared_ptr<CueListStandIn> cue_list = std::make_shared<CueListStandIn>();
    std::vector<msg::DeckCommand> deck_commands;
    std::vector<msg::ScriptCommand> script_commands;
    std::shared_ptr<CueListPorts> list_ports = std::make_shared<CueListPorts>();
    std::string track = "Night Drive";
    controller::BeatMarkers grid{{120.0f, 10.0f, false, 0}};
    cue_editor::Ports ports;

    CueEditorFixture() {
        testing::qt_app();
        list_ports->cuelist = std::make_shared<project::SharedCuelist>();
        list_ports->frame_rate = [] { return 25.0; };
        list_ports->deck_command = [this](msg::DeckCommand c) { deck_commands.push_back(std::move(c)); };
        list_ports->script_command = [this](msg::ScriptCommand c) { script_commands.push_back(std::move(c)); };
        list_ports->view = cue_list;
        ports.cue_list = list_ports;
        ports.view = view;
        ports.track = [this] { return track; };
        ports.beat_markers = [this] { return grid; };
    }
    project::CuelistManager& list() { return list_ports->cuelist->manager; }
    const msg::CueEntry& stored(std::uint32_t id) {
        for (const auto& c : *list().cues_for_track(track))
            if (c.id == id) return c;
        throw std::runtime_error("no cue");
    }
    const msg::CueEntry* published(std::uint32_t id) {
        const auto map = list_ports->cuelist->published.load();
        if (!map || !map->contains(track)) return nullptr;
        for (const auto& c : map->at(track))
            if (c.id == id) return &c;
        return nullptr;
    }
    std::size_t deck_refreshes() const {
        std::size_t n = 0;
        for (const auto& c : deck_commands) n += std::holds_alternative<msg::deck_command::RefreshDeckCues>(c);
        return n;
    }
};

TEST_F(CueEditorFixture, AddsOnTheGridAndSelectsTheNewCueById) {
    struct Case {
        float at;
        double time;
        double beat;
    };
    // Past 32 s a float time need not match the stored one; the id selects regardless.
    const Case cases[] = {{10.5f, 10.5, 1.0}, {9.0f, 9.0, -2.0}, {-3.0f, 0.0, -20.0}, {NAN, 0.0, -20.0},
                          {40.123f, double(40.123f), 2 * (double(40.123f) - 10.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        deck_commands.clear();
        const auto before = list().next_id;
        cue_editor::add_cue(ports, c.at);
        const auto& cue = stored(before);
        EXPECT_EQ(cue.time, c.time);
        EXPECT_NEAR(cue.beatgrid, c.beat, 1e-4);
        EXPECT_EQ(view->selected, int(before));
        ASSERT_TRUE(published(before));
        EXPECT_EQ(deck_refreshes(), 6u);
    }
    EXPECT_EQ(view->marker_model.rowCount(), 5);
    EXPECT_EQ(view->row_model.rowCount(), 5);
}

// On a full list the right click adds nothing and the window says why; a label past a limit
// keeps the old one and says so too.
TEST_F(CueEditorFixture, EditsPastTheLimitsAreRefusedWithTheLimitsText) {
    auto dialogs = std::make_shared<project::test::FakeDialogs>();
    list_ports->dialogs = dialogs;
    for (std::uint64_t i = 0; i < project::kMaxDataRows; ++i) list().add_cue("Other", static_cast<double>(i), 0.0);
    view->selected = -7;
    cue_editor::add_cue(ports, 3.0f);
    EXPECT_EQ(list().cues_for_track(track), nullptr);
    EXPECT_EQ(view->selected, -7);
    const std::uint32_t id = list().cues.at("Other").front().id;
    track = "Other";
    cue_editor::rename_cue(ports, static_cast<int>(id), std::string(project::kMaxImportFieldBytes + 1, 'x'));
    EXPECT_EQ(stored(id).label, "");
    EXPECT_EQ(dialogs->errors,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Cue not added", "Cue not added: the cue list holds 100000 cues, the most a project can hold"},
                  {"Label not changed",
                   "Label not changed: a title or label is longer than 65536 bytes, the most a field can hold"}}));
}

TEST_F(CueEditorFixture, MovesRoundTheBeatOnlyForSyncedCues) {
    const auto synced = list().add_cue(track, 1.0, 0.0);
    list().set_beat_sync(track, synced, true);
    const auto free = list().add_cue(track, 2.0, 0.0);
    struct Case {
        std::uint32_t id;
        float to;
        double beat;
    };
    const Case cases[] = {{synced, 11.25f, 3.0}, {synced, 8.75f, -3.0}, {free, 11.25f, 2.5}, {free, 8.75f, -2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        cue_editor::move_cue(ports, int(c.id), c.to);
        EXPECT_EQ(stored(c.id).time, double(c.to));
        EXPECT_EQ(stored(c.id).beatgrid, c.beat);
        EXPECT_EQ(view->selected, int(c.id));
    }
    // Without a grid a moved synced cue stands at beat 0.
    grid.clear();
    cue_editor::move_cue(ports, int(synced), 30.0f);
    EXPECT_EQ(stored(synced).beatgrid, 0.0);
}

TEST_F(CueEditorFixture, TableTextsTimecodesAndBeats) {
    const auto id = list().add_cue(track, 1.0, 7.0);
    list().set_beat_sync(track, id, true);
    struct Case {
        const char* name;
        double fps;
        const char* timecode;
        double time;
    };
    // The beat follows unrounded, beat sync or not; 29.97 reads drop-frame labels.
    const Case cases[] = {{"25 fps", 25.0, "00:00:10:00", 10.0}, {"25 fps frames", 25.0, "00:00:20:12", 20.48},
                          {"29.97 drop frame", 29.97, "00:01:00:02", 1800.0 / 29.97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->fps = c.fps;
        cue_editor::set_cue_timecode(ports, int(id), c.timecode);
        EXPECT_NEAR(stored(id).time, c.time, 1e-9);
        EXPECT_NEAR(stored(id).beatgrid, 2 * (c.time - 10.0), 1e-4);
    }
    {
        web::test::LogCapture logs;
        const double before = stored(id).time;
        deck_commands.clear();
        cue_editor::set_cue_timecode(ports, int(id), "nonsense");
        EXPECT_EQ(stored(id).time, before);
        EXPECT_TRUE(logs.count_containing("Cue editor: bad timecode nonsense for cue " + std::to_string(id)) > 0);
        EXPECT_EQ(deck_refreshes(), 6u);  // refreshed anyway
    }
    deck_commands.clear();
    cue_editor::set_cue_beat_sync(ports, int(id), false);
    EXPECT_FALSE(stored(id).beat_sync);
    EXPECT_EQ(deck_refreshes(), 6u);
}

// One rule in both windows' beat fields: a text that is no finite beat keeps the stored one, and
// the editor's row shows it again; spaces around a number are taken off.
TEST_F(CueEditorFixture, BeatTextsFollowOneRuleInTheEditorAndTheCueList) {
    const auto id = list().add_cue(track, 1.0, 7.0);
    using Edit = std::function<void(const std::string&)>;
    const std::pair<const char*, Edit> windows[] = {
        {"cue editor", [&](const std::string& text) { cue_editor::set_cue_beat(ports, int(id), text); }},
        {"cue list", [&](const std::string& text) { set_cue_beat(*list_ports, track, id, text); }},
    };
    struct Case {
        const char* text;
        double stored;
    };
    const Case cases[] = {{"abc", 7.0},  {" 2.5", 2.5}, {"2,5", 7.0},  {"1e999", 7.0},
                          {"nan", 7.0},  {"2.5", 2.5},  {"-1e1", -10}, {"", 7.0}};
    for (const auto& [window, edit] : windows) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(window) + " '" + c.text + "'");
            list().set_cue_beat(track, id, 7.0);
            list_ports->cuelist->publish();
            cue_editor::refresh(ports);
            const QString shown_before = view->row_model.rows().at(0).beatgrid;
            edit(c.text);
            EXPECT_EQ(stored(id).beatgrid, c.stored);
            ASSERT_TRUE(published(id));
            EXPECT_EQ(published(id)->beatgrid, c.stored);
            cue_editor::refresh(ports);
            if (c.stored == 7.0) {
                EXPECT_EQ(view->row_model.rows().at(0).beatgrid, shown_before);
            }
        }
    }
}

TEST_F(CueEditorFixture, DeleteDropsTheScriptAndTellsEveryDeckAndTheCueList) {
    const auto id = list().add_cue(track, 1.0, 0.0);
    list().add_cue("Other", 1.0, 0.0);
    const int fills = cue_list->fills;
    cue_editor::delete_cue(ports, int(id));
    EXPECT_EQ(list().cues_for_track(track)->size(), 0u);
    EXPECT_FALSE(published(id));
    ASSERT_EQ(script_commands.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<msg::script_command::DeleteScript>(script_commands[0]));
    EXPECT_EQ(std::get<msg::script_command::DeleteScript>(script_commands[0]).cue_id, id);
    ASSERT_EQ(deck_commands.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(deck_commands[i], msg::DeckCommand(msg::deck_command::RefreshDeckCues{std::uint8_t(i + 1)}));
    EXPECT_GT(cue_list->fills, fills);
    // An id the track does not hold deletes no script.
    cue_editor::delete_cue(ports, 99);
    EXPECT_EQ(script_commands.size(), 1u);
}

TEST_F(CueEditorFixture, RenameRefillsOneRowOfEachModelInPlace) {
    for (int i = 0; i < 5; ++i) list().add_cue(track, 1.0 + i, i);
    cue_editor::refresh(ports);
    int marker_changes = 0, row_changes = 0, resets = 0;
    QObject::connect(&view->marker_model, &QAbstractItemModel::dataChanged, [&] { ++marker_changes; });
    QObject::connect(&view->row_model, &QAbstractItemModel::dataChanged, [&] { ++row_changes; });
    QObject::connect(&view->marker_model, &QAbstractItemModel::rowsInserted, [&] { ++resets; });
    QObject::connect(&view->row_model, &QAbstractItemModel::rowsRemoved, [&] { ++resets; });
    cue_editor::refresh(ports);
    EXPECT_EQ(marker_changes + row_changes, 0);  // nothing changed, nothing set
    cue_editor::rename_cue(ports, 2, "Drop");
    EXPECT_EQ(marker_changes, 1);
    EXPECT_EQ(row_changes, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(view->marker_model.rows()[2].label, "Drop");
    EXPECT_EQ(view->row_model.rows()[2].label, "Drop");
    EXPECT_EQ(published(2)->label, "Drop");
}

TEST_F(CueEditorFixture, ScrollsToAMarkerByIdAndSnapsOnlyWhenAsked) {
    list().add_cue(track, 12.0, 0.0);
    cue_editor::refresh(ports);
    cue_editor::scroll_view(ports, 99);
    cue_editor::scroll_view(ports, -1);
    EXPECT_FALSE(view->centred);
    cue_editor::scroll_view(ports, 0);
    EXPECT_EQ(view->centred, 12.0);
    EXPECT_FLOAT_EQ(cue_editor::snap_time(ports, 10.7f, true), 10.5f);
    EXPECT_FLOAT_EQ(cue_editor::snap_time(ports, 10.7f, false), 10.7f);
}

TEST_F(CueEditorFixture, NothingChangesWithoutATrackOrAWindow) {
    list().add_cue(track, 1.0, 0.0);
    const auto before = list().cues;
    web::test::LogCapture logs;
    for (bool no_track : {true, false}) {
        track = no_track ? "" : "Night Drive";
        view->present = no_track;
        cue_editor::add_cue(ports, 3.0f);
        cue_editor::move_cue(ports, 0, 5.0f);
        cue_editor::set_cue_beat(ports, 0, "4");
        cue_editor::set_cue_timecode(ports, 0, "bad");
        cue_editor::set_cue_beat_sync(ports, 0, true);
        cue_editor::rename_cue(ports, 0, "x");
        cue_editor::delete_cue(ports, 0);
    }
    EXPECT_EQ(list().cues, before);
    EXPECT_TRUE(deck_commands.empty());
    EXPECT_TRUE(script_commands.empty());
    EXPECT_FALSE(logs.count_containing("Cue editor") > 0);
}

}  // namespace
}  // namespace nv::shell
