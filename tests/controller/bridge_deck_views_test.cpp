#include "controller/bridge_deck_views.h"

#include <gtest/gtest.h>

#include <memory>

namespace nv::controller {
namespace {

using deck::RowWindow;

struct Windows {
    Windows() {
        for (auto* b : {&main, &monitor, &cue_window, &chat}) b->init_deck_models();
        for (auto& w : deck_windows) w.init_deck_models();
        BridgeDeckViewsSetup s;
        s.main = &main;
        s.monitor = &monitor;
        s.cue_window = &cue_window;
        s.chat = &chat;
        for (std::size_t i = 0; i < 6; ++i) s.deck_windows[i] = {&deck_windows[i], [this, i] { return shown[i]; }};
        s.cached_cues = [this](const std::string& key, double) -> std::optional<std::vector<deck::CueRowView>> {
            if (key != cached_key) return std::nullopt;
            return std::vector<deck::CueRowView>{{"", "Hot 1", "00:00:05:00", 1, 5.0, false}};
        };
        s.offer_sources = [this](const std::vector<std::string>& v) { offered = v; };
        s.select_deck_source = [this](std::size_t i, int p) { selected.emplace_back(i, p); };
        s.add_chat_message = [this](const deck::ChatMessageView& m) { chat_rows.push_back(m); };
        views = std::make_unique<BridgeDeckViews>(std::move(s));
    }
    AppBridge main, monitor, cue_window, chat;
    std::array<AppBridge, 6> deck_windows;
    std::array<bool, 6> shown{};
    std::string cached_key = "k";
    std::vector<std::string> offered;
    std::vector<std::pair<std::size_t, int>> selected;
    std::vector<deck::ChatMessageView> chat_rows;
    std::unique_ptr<BridgeDeckViews> views;
};

TEST(BridgeDeckViews, DeckCueRowsShowInTheMonitorAndShownDeckWindowsOnly) {
    Windows w;
    w.shown[2] = false;
    w.views->set_cue_rows(2, {{"16.00", "Drop", "00:01:01:00", 7, 61.0, true}});
    const CueList expected{CueRow{"", "Drop", "00:01:01:00", 7, 61.0, true, "16.00"}};
    EXPECT_EQ(w.main.deck_cue_list(DeckCues::Project, 2), expected);
    EXPECT_EQ(w.monitor.deck_cue_list(DeckCues::Project, 2), expected);
    EXPECT_TRUE(w.main.deck_cue_list(DeckCues::Project, 1).empty());
    EXPECT_TRUE(w.deck_windows[2].deck_cue_list(DeckCues::Project, 2).empty()) << "a hidden deck window";

    w.main.set_deck_cue_list(DeckCues::Project, 2, {});  // another writer
    w.views->set_cue_rows(2, {{"16.00", "Drop", "00:01:01:00", 7, 61.0, true}});
    EXPECT_EQ(w.main.deck_cue_list(DeckCues::Project, 2), expected) << "the same rows again restore the list";

    w.shown[2] = true;
    w.views->show_cached_cues(2, "k", 30.0);
    EXPECT_EQ(w.deck_windows[2].deck_cue_list(DeckCues::Cached, 2).size(), 1u);
    EXPECT_EQ(w.monitor.deck_cue_list(DeckCues::Cached, 2).front().label, "Hot 1");
    w.views->show_cached_cues(2, "missing", 30.0);
    EXPECT_TRUE(w.main.deck_cue_list(DeckCues::Cached, 2).empty()) << "no cache file: the old track's rows go";
}

TEST(BridgeDeckViews, HiddenDeckWindowsAreNotWrittenAndCatchUpWhenShown) {
    Windows w;
    w.shown[0] = true;
    for (auto window : {RowWindow::Main, RowWindow::Monitor, RowWindow::DeckWindow}) {
        for (std::size_t i : {0u, 1u}) {
            w.views->set_track(window, i, {"T" + std::to_string(i), "A", "B"});
            w.views->set_time(window, i, "00:00:10:00");
        }
    }
    w.views->set_fader(1, 0.75F);
    EXPECT_EQ(w.deck_windows[0].get_deck_text(DeckText::Title, 0), "T0");
    EXPECT_EQ(w.monitor.get_deck_text(DeckText::SetlistTime, 1), "00:00:10:00");
    EXPECT_EQ(w.monitor.deck(1)->fader_level(), 0.75);
    for (auto text : {DeckText::Title, DeckText::SetlistTime})
        EXPECT_EQ(w.deck_windows[1].get_deck_text(text, 1), "") << "deck 2's window is hidden";
    EXPECT_EQ(w.deck_windows[1].deck(1)->fader_level(), 0.0);

    w.shown[1] = true;
    w.views->sync_deck_window(1);
    EXPECT_EQ(w.deck_windows[1].get_deck_text(DeckText::Title, 1), "T1");
    EXPECT_EQ(w.deck_windows[1].get_deck_text(DeckText::SetlistTime, 1), "00:00:10:00");
    EXPECT_EQ(w.deck_windows[1].deck(1)->fader_level(), 0.75);
    EXPECT_EQ(w.views->main_track(1), (deck::TrackTexts{"T1", "A", "B"}));
}

TEST(BridgeDeckViews, CueTextsReachTheMainWindowAndTheCueWindow) {
    Windows w;
    w.views->set_next_cue("Drop", -1, true);
    for (auto* b : {&w.main, &w.cue_window}) {
        EXPECT_EQ(b->cue_text(), "Drop");
        EXPECT_EQ(b->cue_number(), -1);
        EXPECT_TRUE(b->cue_flag());
    }
    w.views->cue_fired("Drop");
    w.views->cue_fired("Drop");
    EXPECT_EQ(w.cue_window.cue_message(), "Drop");
    EXPECT_EQ(w.cue_window.cue_message_serial(), 2) << "each fired cue counts";
    EXPECT_EQ(w.main.cue_message_serial(), 0);
}

TEST(BridgeDeckViews, SourcesFillTheSelectorsAndEntriesRunTheFilterCallbacks) {
    Windows w;
    std::vector<std::pair<int, QString>> deck_entries;
    QString mixer_entry;
    QObject::connect(&w.main, &AppBridge::deck_filter_changed,
                     [&](int deck, const QString& text) { deck_entries.emplace_back(deck, text); });
    QObject::connect(&w.main, &AppBridge::mixer_filter_changed, [&](int, const QString& text) { mixer_entry = text; });

    w.views->set_source_list({"10.0.0.1", "Local"});
    w.views->set_chat_recipients({"Everyone", "10.0.0.1", "Local"});
    w.views->select_deck_source(4, 1);
    w.views->select_mixer_source(0);
    w.views->set_mixer_assignment(2);
    w.views->enter_deck_source(2, "10.0.0.1");
    w.views->enter_mixer_source("10.0.0.1");

    EXPECT_EQ(w.main.filter_choices(), (QStringList{"10.0.0.1", "Local"}));
    EXPECT_EQ(w.offered, (std::vector<std::string>{"10.0.0.1", "Local"}));
    EXPECT_EQ(w.chat.chat_recipients(), (QStringList{"Everyone", "10.0.0.1", "Local"}));
    EXPECT_EQ(w.selected, (std::vector<std::pair<std::size_t, int>>{{4, 1}}));
    EXPECT_EQ(w.main.mixer_choice_index(), 0);
    EXPECT_EQ(w.main.mixer_assignment_index(), 2);
    EXPECT_EQ(deck_entries, (std::vector<std::pair<int, QString>>{{2, "10.0.0.1"}}));
    EXPECT_EQ(mixer_entry, "10.0.0.1");
}

TEST(BridgeDeckViews, ChatMessagesAppendAndAClosedMainWindowStopsEverything) {
    Windows w;
    w.views->add_chat_message({"ana", "hi", "#ff0000", 1700000000});
    w.views->add_chat_message({"bo", "yo", "#00ff00", 1700000001});
    ASSERT_EQ(w.chat_rows.size(), 2u);
    EXPECT_EQ(w.chat_rows.back(), (deck::ChatMessageView{"bo", "yo", "#00ff00", 1700000001}));

    EXPECT_TRUE(w.views->ready());
    auto main = std::make_unique<AppBridge>();
    BridgeDeckViewsSetup s;
    s.main = main.get();
    BridgeDeckViews views(std::move(s));
    EXPECT_TRUE(views.ready());
    main.reset();
    EXPECT_FALSE(views.ready());
    views.set_track(RowWindow::Main, 0, {"x", "y", "z"});  // nothing left to write: no crash
}

}  // namespace
}  // namespace nv::controller
