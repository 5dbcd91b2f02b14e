// The main and data windows' choices and file actions, wired as the program wires them: source
// and mixer choices, the layout, the data window's exports and the project menu.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/shell/data_actions.h"
#include "app/shell/deck_source_rows.h"
#include "app/shell/windows/data_window.h"
#include "app/shell/windows/deck_window.h"
#include "app/shell/windows/main_window.h"
#include "app/shell/window_models.h"
#include "core/channel.h"
#include "core/log.h"
#include "project/fake_dialogs.h"
#include "settings/state_file.h"
#include "testsupport/temp_dir.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

namespace fs = std::filesystem;
using controller::AppBridge;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;
using project::test::FakeDialogs;

class Wiring : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        ports.deck.decks = std::make_shared<deck::SharedDeckState>();
        ports.deck.state = std::make_shared<app::SharedState>();
        ports.settings = std::make_shared<app::SharedSettings>();
        ports.settings_path = dir / "settings.json";
        ports.dialogs = dialogs;
        ports.track_log = dir / "track_log.jsonl";
        ports.chat_log = dir / "chat_log.csv";
    }
    // Runs JavaScript in a window, as its own controls would.
    void run_js(WindowId id, const char* script) {
        QQuickWindow* w = set->window(id);
        QQmlExpression expression(qmlContext(w), w, QString::fromUtf8(script));
        expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    }
    AppBridge* bridge(WindowId id) const { return set->bridge(id); }

    TempDir dir;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    WiringPorts ports;
};

// Every picker shows the player its deck follows: a saved player 0 is read as the first, which
// the deck then follows too, and a player no picker offers shows as no choice.
TEST_F(Wiring, DeckRowsStartOnTheSavedPlayersInEveryWindow) {
    const auto saved = settings::parse_state(R"({"deck_assignments": [0, 1, 4, 2], "extra_deck_assignments": [5, 6]})");
    ASSERT_TRUE(saved);
    make_deck_source_rows(*set, *saved);
    const int want[6] = {0, 0, 3, 1, 4, 5};
    for (const WindowId id : {WindowId::Main, WindowId::Deck1, WindowId::Deck6})
        for (int d = 0; d < 6; ++d) {
            EXPECT_EQ(bridge(id)->deck(d)->player_index(), want[d]) << "window " << int(id) << " deck " << d + 1;
            EXPECT_EQ(bridge(id)->deck(d)->player_index(), saved->player_of(d + 1) - 1) << "the deck's own player";
            EXPECT_EQ(bridge(id)->deck(d)->filter_index(), -1);
        }
    settings::PersistentState unread;
    unread.deck_assignments = {0, 1, 4, 2};
    make_deck_source_rows(*set, unread);
    EXPECT_EQ(bridge(WindowId::Main)->deck(0)->player_index(), -1);
    EXPECT_EQ(bridge(WindowId::Deck1)->deck(0)->player_index(), -1);
}

TEST_F(Wiring, SourceAndMixerChoicesTakeEffectAreKeptAndShowInEveryWindow) {
    ports.source_rows = make_deck_source_rows(*set, settings::PersistentState{});
    wire_deck_actions(*set, ports);
    wire_deck_windows(*set);
    auto& decks = *ports.deck.decks;
    auto& state = ports.deck.state->value;
    // The deck-command handler offers the known sources; every deck window sees them.
    ports.source_rows->offer({"Local", "192.168.1.10"});
    EXPECT_EQ(bridge(WindowId::Deck4)->filter_choices(), (QStringList{"Local", "192.168.1.10"}));

    // A choice in deck window 3 reaches the main window's handler.
    emit bridge(WindowId::Deck3)->deck_filter_changed(3, QStringLiteral("192.168.1.10"));
    EXPECT_EQ(decks.deck_records[2].pair.load().sender, 0xC0A8010Au);
    EXPECT_EQ(state.sources[2], 0xC0A8010Au);
    for (const WindowId id : {WindowId::Main, WindowId::Deck1, WindowId::Deck3})
        EXPECT_EQ(bridge(id)->deck(2)->filter_index(), 1) << int(id);

    // Deck 5 on a source not offered: kept, shown as none.
    emit bridge(WindowId::Main)->deck_filter_changed(5, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(state.extra_sources[0], 0x0A000001u);
    EXPECT_EQ(bridge(WindowId::Deck5)->deck(4)->filter_index(), -1);

    {
        log::ScopedCapture capture;
        emit bridge(WindowId::Main)->deck_filter_changed(3, QStringLiteral("192.168.01.10"));
        EXPECT_TRUE(capture.contains(log::Level::Error,
                                     "Invalid IP address entered for deck filter: invalid IPv4 address syntax"));
        EXPECT_EQ(state.sources[2], 0xC0A8010Au);
        EXPECT_EQ(bridge(WindowId::Main)->deck(2)->filter_index(), 1);
    }

    // The player choice moves the row of every window.
    emit bridge(WindowId::Deck1)->deck_source_selected(1, 3);
    EXPECT_EQ(bridge(WindowId::Deck1)->deck(0)->player_index(), 2);
    EXPECT_EQ(bridge(WindowId::Main)->deck(0)->player_index(), 2);
    EXPECT_EQ(state.deck_assignments[0], 3) << "the state saver's record holds the pick";

    // The mixer: its source and assignment, and the dropdowns show what was kept.
    AppBridge* main = bridge(WindowId::Main);
    main->set_filter_choices({"Local", "192.168.1.10"});
    emit main->mixer_filter_changed(0, QStringLiteral("Local"));
    EXPECT_EQ(decks.mixer_source_id.load(), settings::kLocalSource);
    EXPECT_EQ(state.mixer_source, settings::kLocalSource);
    EXPECT_EQ(main->mixer_choice_index(), 0);
    emit main->mixer_filter_changed(0, QStringLiteral("not an address"));
    EXPECT_EQ(state.mixer_source, settings::kLocalSource);
    EXPECT_EQ(main->mixer_choice_index(), 0);
    emit main->mixer_assignment_changed(0, 1);
    EXPECT_EQ(state.mixer_assignment, 1);
    EXPECT_EQ(main->mixer_assignment_index(), 1);
    emit main->mixer_assignment_changed(0, 300);
    EXPECT_EQ(state.mixer_assignment, 0);
    EXPECT_EQ(main->mixer_assignment_index(), 0);
}

// A source pick in a deck window onto a pair another deck has swaps the two decks' pairs in the
// engine, the state record and every window's rows, and the sender's decks name it.
TEST_F(Wiring, ASourcePickOntoAnotherDecksPairSwapsThemInEveryWindow) {
    auto& decks = *ports.deck.decks;
    for (std::size_t i = 0; i < 6; ++i) {
        decks.deck_records[i].pair.set_sender(i < 3 ? 0x7F000001u : 0x7F000003u);
        decks.deck_records[i].pair.set_player(static_cast<std::uint8_t>(i % 3 + 1));
    }
    ports.source_rows = make_deck_source_rows(*set, settings::PersistentState{}, ports.deck.decks);
    wire_deck_actions(*set, ports);
    wire_deck_windows(*set);
    ports.source_rows->offer({"127.0.0.1", "127.0.0.3"});

    // Deck 1 takes 127.0.0.3 keeping player 1, which deck 4 had: deck 4 gets 127.0.0.1 / 1.
    emit bridge(WindowId::Deck1)->deck_filter_changed(1, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(decks.deck_records[0].pair.load().sender, 0x7F000003u);
    EXPECT_EQ(decks.deck_records[3].pair.load().sender, 0x7F000001u);
    EXPECT_EQ(decks.deck_records[3].pair.load().player, 1);
    const auto& saved = ports.deck.state->value;
    EXPECT_EQ(saved.source_of(1), 0x7F000003u);
    EXPECT_EQ(saved.source_of(4), 0x7F000001u);
    for (const WindowId id : {WindowId::Main, WindowId::Deck1, WindowId::Deck4}) {
        EXPECT_EQ(bridge(id)->deck(0)->filter_index(), 1) << int(id);
        EXPECT_EQ(bridge(id)->deck(3)->filter_index(), 0) << int(id);
        EXPECT_EQ(bridge(id)->deck(3)->player_index(), 0) << int(id);
        EXPECT_EQ(bridge(id)->deck(3)->source_text(), QStringLiteral("127.0.0.1")) << int(id);
    }
}

TEST_F(Wiring, LayoutChoiceIsKeptInTheSettingsFile) {
    wire_layout_choice(*set, ports);
    ASSERT_TRUE(QMetaObject::invokeMethod(set->window(WindowId::Main), "layout_changed", Q_ARG(bool, true)));
    EXPECT_TRUE(ports.settings->value.stacked_layout);
    const auto saved = [&] {
        return nlohmann::json::parse(read_file(ports.settings_path)).value("stacked_layout", false);
    };
    EXPECT_TRUE(saved());
    QMetaObject::invokeMethod(set->window(WindowId::Main), "layout_changed", Q_ARG(bool, false));
    EXPECT_FALSE(saved());
}

// The name field shows the bridge's name once it loses focus, so a typed name must reach it.
TEST_F(Wiring, ATypedProjectNameIsKeptAndShown) {
    wire_deck_actions(*set, ports);
    wire_deck_windows(*set);
    emit bridge(WindowId::Main)->project_name_changed(QStringLiteral("static night"));
    EXPECT_EQ(bridge(WindowId::Main)->project_name(), QStringLiteral("static night"));
    EXPECT_EQ(ports.deck.state->value.project_name, "static night");
}

TEST_F(Wiring, DataWindowExportsRunTheirTasksWithTheWindowsRange) {
    project::TrackEvent played{"Played, quoted", "Artist", "Album", "track_changed_deck_1",
                               project::local_datetime_to_millis({2024, 6, 1, 20, 30, 0})};
    write_file(dir / "track_log.jsonl", project::track_event_json(played) + "\n");
    wire_data_window(*set, ports);
    log::ScopedCapture capture;

    dialogs->answers.push_back(dir / "tracks.csv");
    run_js(WindowId::Data, "export_history([2024, 6, 1, 20, 0, 0], [2024, 6, 1, 21, 0, 0])");
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, "save");
    EXPECT_EQ(dialogs->asked[0].request.proposed_name, "tracklist.csv");
    EXPECT_NE(read_file(dir / "tracks.csv").find("\"Played, quoted\",Artist,Album,2024-06-01 20:30:00"),
              std::string::npos);
    EXPECT_TRUE(capture.contains(log::Level::Info, "Exported tracklist to"));

    // A range that cannot be exported is shown, not only logged, and asks for no file.
    run_js(WindowId::Data, "export_history([2024, 6, 1, 21, 0, 0], [2024, 6, 1, 20, 0, 0])");
    EXPECT_TRUE(capture.contains(log::Level::Error, "Export playlist: start is after end"));
    run_js(WindowId::Data, "export_history(history_start, [2024, 6, 1])");
    EXPECT_TRUE(capture.contains(log::Level::Error, "Export playlist: invalid start/end DateTime fields"));
    EXPECT_EQ(dialogs->asked.size(), 1u) << "no dialog for a range that cannot be exported";
    using Shown = std::pair<std::string, std::string>;
    EXPECT_EQ(dialogs->errors, (std::vector<Shown>{{"Export failed", "Export playlist: start is after end"},
                                                    {"Export failed", "Export playlist: invalid start/end DateTime fields"}}));

    dialogs->answers.push_back(dir / "chat.csv");
    run_js(WindowId::Data, "export_chat()");
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].request.filter_name, "CSV Files");
    EXPECT_EQ(read_file(dir / "chat.csv"), "Time (UTC),From,Message\n");
}

TEST_F(Wiring, DataWindowExportsAskOverItselfAndItsClearingsEmptyTheirFiles) {
    // The dialogs of the exports are made over the Actions window.
    QQuickWindow* over = nullptr;
    ports.dialogs_over = [this, &over](QQuickWindow* w) {
        over = w;
        return std::shared_ptr<project::FileDialogs>(dialogs);
    };
    ports.config_dir = dir / "config";
    ports.chat = std::make_shared<web::SharedChatState>();
    wire_data_window(*set, ports);
    EXPECT_EQ(over, set->window(WindowId::Data));

    write_file(dir / "track_log.jsonl", "{}\n");
    write_file(dir / "chat_log.csv", "Time (UTC),From,Message\n");
    fs::create_directories(dir / "config" / "cache" / "sub");
    write_file(dir / "config" / "cache" / "a.rwf", "x");
    write_file(dir / "config" / "cache" / "sub" / "b.bg", "y");

    run_js(WindowId::Data, "clear_history()");
    EXPECT_EQ(read_file(dir / "track_log.jsonl"), "");
    run_js(WindowId::Data, "clear_chat_log()");
    EXPECT_FALSE(fs::exists(dir / "chat_log.csv"));
    {
        // The deletion waits while a message is being written under the chat's lock.
        write_file(dir / "chat_log.csv", "Time (UTC),From,Message\n");
        std::unique_lock held(ports.chat->mutex);
        std::thread clearing([&] { clear_chat_log(DataActionPorts{{}, dir / "chat_log.csv", {}, ports.chat}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(fs::exists(dir / "chat_log.csv"));
        held.unlock();
        clearing.join();
        EXPECT_FALSE(fs::exists(dir / "chat_log.csv"));
    }
    run_js(WindowId::Data, "clear_cache()");
    EXPECT_TRUE(fs::exists(dir / "config" / "cache"));
    EXPECT_TRUE(fs::is_empty(dir / "config" / "cache"));
}

TEST_F(Wiring, ProjectMenuExportsAndImportsAndTheImportedNameShows) {
    auto channel = core::make_channel<msg::DeckCommand>();
    auto files = std::make_shared<project::ProjectFiles>();
    fs::create_directories(dir / "config");
    files->config_dir = dir / "config";
    files->project_file = dir / "config" / "project.ods";
    files->documents_dir = dir.path();
    files->cuelist = std::make_shared<project::SharedCuelist>();
    files->setlist = std::make_shared<project::SharedSetlist>();
    files->meta = std::make_shared<project::ProjectMeta>();
    files->deck_commands = channel.sender;
    files->cuelist->manager.add_cue("Intro", 1.5, 4);
    files->meta->project_name = "Show A";
    ports.project_files = files;
    ports.deck.meta = files->meta;
    wire_project_transfer(*set, ports);
    QQuickWindow* main = set->window(WindowId::Main);
    AppBridge* shown = bridge(WindowId::Main);

    dialogs->answers.push_back(dir / "show.ods");
    ASSERT_TRUE(QMetaObject::invokeMethod(main, "export_project"));
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].kind, "save");
    EXPECT_EQ(dialogs->asked[0].request.filter_name, "ODS files");
    EXPECT_EQ(dialogs->asked[0].request.start_folder, dir.path());
    ASSERT_TRUE(fs::exists(dir / "show.ods"));

    // Another project in the program; the import brings back the exported one and its name.
    files->meta->project_name = "Other";
    shown->set_project_name(QStringLiteral("Other"));
    files->cuelist->manager.cues.clear();
    dialogs->answers.push_back(dir / "show.ods");
    ASSERT_TRUE(QMetaObject::invokeMethod(main, "import_project"));
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].kind, "open");
    EXPECT_NE(files->cuelist->manager.cues_for_track("Intro"), nullptr);
    EXPECT_EQ(shown->project_name(), QStringLiteral("Show A"));
    EXPECT_EQ(ports.deck.state->value.project_name, "Show A");

    // A file that is no project: the error dialog, and the name stays.
    write_file(dir / "notes.ods", "not a workbook");
    dialogs->answers.push_back(dir / "notes.ods");
    QMetaObject::invokeMethod(main, "import_project");
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(dialogs->errors[0].first, "Import failed");
    EXPECT_EQ(shown->project_name(), QStringLiteral("Show A"));

    // Cancelled dialogs do nothing.
    QMetaObject::invokeMethod(main, "export_project");
    QMetaObject::invokeMethod(main, "import_project");
    EXPECT_EQ(dialogs->asked.size(), 5u);
    EXPECT_EQ(shown->project_name(), QStringLiteral("Show A"));
}

// What Apply pushes into the windows: float_on_top takes effect on the framed windows at once,
// and off means off for all of them (the Cue List and Set List too).
TEST_F(Wiring, AppliedDisplayOptionsReachTheWindowsAndFloatOnTopTogglesTheFramedWindows) {
    const WindowId framed[] = {WindowId::Main, WindowId::CueList, WindowId::Setlist};
    settings::Settings s;
    s.float_on_top = true;
    s.two_decks_mode = true;
    s.deck_count = 6;
    push_display_options(*set, s);
    for (const WindowId id : framed) EXPECT_TRUE(set->window(id)->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(bridge(WindowId::Main)->two_deck_mode());
    EXPECT_EQ(bridge(WindowId::Monitor)->deck_count(), 6);

    s.float_on_top = false;
    push_display_options(*set, s);
    for (const WindowId id : framed) EXPECT_FALSE(set->window(id)->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(set->window(WindowId::Cue)->flags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
}  // namespace nv::shell
