#include "controller/app_bridge.h"

#include <gtest/gtest.h>

namespace nv::controller {
namespace {

TEST(AppBridge, DefaultsOfAFreshWindow) {
    AppBridge b;
    EXPECT_EQ(b.timecode_text(), "00:00:00:00");
    EXPECT_EQ(b.deck_count(), 4);
    EXPECT_EQ(b.visible_deck_count(), 4);
    EXPECT_TRUE(b.deck_option_a());
    EXPECT_TRUE(b.deck_option_b());
    EXPECT_EQ(b.mixer_choice_index(), -1);
    EXPECT_EQ(b.mixer_assignment_index(), -1);
    EXPECT_FALSE(b.live());
    EXPECT_EQ(b.live_deck(), 0);
    EXPECT_EQ(b.deck_rows(), 0);
}

TEST(AppBridge, VisibleDeckCountFollowsTwoDeckModeWithoutNewDeckCountWrite) {
    AppBridge b;
    int visible_changes = 0;
    QObject::connect(&b, &AppBridge::visible_deck_countChanged, [&] { ++visible_changes; });
    b.set_deck_count(6);
    EXPECT_EQ(b.visible_deck_count(), 6);
    b.set_two_deck_mode(true);
    EXPECT_EQ(b.visible_deck_count(), 2);
    b.set_deck_count(4);  // hidden behind two-deck mode: no visible change
    EXPECT_EQ(b.visible_deck_count(), 2);
    b.set_two_deck_mode(false);
    EXPECT_EQ(b.visible_deck_count(), 4);
    EXPECT_EQ(visible_changes, 3);
}

TEST(AppBridge, InitDeckModelsGivesSixDefaultRows) {
    AppBridge b;
    b.init_deck_models();
    ASSERT_EQ(b.deck_rows(), 6);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(b.get_deck_text(DeckText::Title, row), "");
        EXPECT_EQ(b.deck(row)->timecode(), "00:00:00:00");
        EXPECT_EQ(b.deck(row)->fader_level(), 0.0);
        EXPECT_TRUE(b.deck(row)->overview_image().isNull());
        EXPECT_TRUE(b.deck_cue_list(DeckCues::Project, row).empty());
        // Nothing chosen yet: the panels' dropdowns show an empty face.
        EXPECT_EQ(b.deck(row)->filter_index(), -1);
        EXPECT_EQ(b.deck(row)->player_index(), -1);
        EXPECT_FALSE(b.deck(row)->waveform_size().isValid());  // no panel has reported yet
    }
}

TEST(AppBridge, MissingRowsReadEmptyAndSwallowWrites) {
    AppBridge b;
    EXPECT_EQ(b.deck(0), nullptr);
    b.set_deck_text(DeckText::Title, 0, "x");
    b.set_deck_flag(3, 1);
    b.set_deck_fader_level(2, 0.5f);
    b.set_deck_waveform_image(1, QImage(4, 4, QImage::Format_ARGB32));
    EXPECT_EQ(b.get_deck_text(DeckText::Title, 0), "");
    EXPECT_TRUE(b.deck_cue_list(DeckCues::Cached, 0).empty());

    b.init_deck_models();
    for (int row : {-1, 6, 100}) {
        EXPECT_EQ(b.deck(row), nullptr);
        EXPECT_EQ(b.get_deck_text(DeckText::Artist, row), "");
        EXPECT_TRUE(b.deck_cue_list(DeckCues::Project, row).empty());
    }
}

TEST(AppBridge, RowWritesNotifyOnlyThatRowAndOnlyOnChange) {
    AppBridge b;
    b.init_deck_models();
    int flag2 = 0, flag3 = 0, fader2 = 0, title2 = 0;
    QObject::connect(b.deck(2), &DeckState::beatChanged, [&] { ++flag2; });
    QObject::connect(b.deck(3), &DeckState::beatChanged, [&] { ++flag3; });
    QObject::connect(b.deck(2), &DeckState::fader_levelChanged, [&] { ++fader2; });
    QObject::connect(b.deck(2), &DeckState::titleChanged, [&] { ++title2; });

    b.set_deck_flag(2, 5);
    b.set_deck_flag(2, 5);
    b.set_deck_fader_level(2, 0.25f);
    b.set_deck_fader_level(2, 0.25f);
    b.set_deck_text(DeckText::Title, 2, "Song");
    EXPECT_EQ(flag2, 1);
    EXPECT_EQ(flag3, 0);
    EXPECT_EQ(fader2, 1);
    EXPECT_EQ(title2, 1);
    EXPECT_EQ(b.get_deck_text(DeckText::Title, 2), "Song");
}

TEST(AppBridge, CueListsRoundTripPerRow) {
    AppBridge b;
    b.init_deck_models();
    const CueList rows{{"t", "Drop", "00:01:00:00", 3, 60.0, true, "1.1"},
                       {"t", "", "00:02:00:00", 4, 120.0, false, ""}};
    b.set_deck_cue_list(DeckCues::Cached, 1, rows);
    EXPECT_EQ(b.deck_cue_list(DeckCues::Cached, 1), rows);
    EXPECT_TRUE(b.deck_cue_list(DeckCues::Project, 1).empty());
    EXPECT_TRUE(b.deck_cue_list(DeckCues::Cached, 0).empty());
}

TEST(AppBridge, CueMessageSerialCountsEveryWrite) {
    AppBridge b;
    b.set_cue_message("Go");
    b.set_cue_message("Go");
    b.set_cue_message("Stop");
    EXPECT_EQ(b.cue_message_serial(), 3);
    EXPECT_EQ(b.cue_message(), "Stop");
}

TEST(AppBridge, CallbackWithoutHandlerDoesNothingAndWithHandlerGetsArguments) {
    AppBridge b;
    emit b.reserved_callback();
    emit b.deck_file_action(3);

    QString got_title, got_frames;
    int got_deck = -1;
    b.set_handler(&AppBridge::add_setlist_entry, [&](const QString& title, const QString&, const QString&,
                                                     const QString&, int deck, const QString& frames) {
        got_title = title;
        got_deck = deck;
        got_frames = frames;
    });
    emit b.add_setlist_entry("Song", "00", "30", "00", 2, "12");
    EXPECT_EQ(got_title, "Song");
    EXPECT_EQ(got_deck, 2);
    EXPECT_EQ(got_frames, "12");
}

// A handler installed again replaces the first: one "Rec Cue" records one cue.
TEST(AppBridge, InstallingAHandlerAgainReplacesThePreviousOne) {
    AppBridge b;
    int first = 0, second = 0, other = 0;
    b.set_handler(&AppBridge::record_cue, [&](int, const QString&) { ++first; });
    b.set_handler(&AppBridge::reload_deck, [&](int) { ++other; });
    b.set_handler(&AppBridge::record_cue, [&](int, const QString&) { ++second; });
    emit b.record_cue(1, "Go");
    emit b.reload_deck(2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 1);  // another callback's handler stays
}

// The show clock: the live time, lit on air, unless the live deck follows no source; then that
// deck's own time, unlit, whatever time the outputs still hold from the deck live before.
TEST(AppBridge, ClockShowsTheLiveTimeOnlyForALiveDeckWithASource) {
    struct Case {
        const char* name;
        int live_deck;
        int filter_index;  // of the live deck's row
        bool on_air;
        QString text;
        bool lit;
    };
    const QString held = "00:01:20:05";  // deck 1's time when the live deck changed
    const QString own = "00:00:00:00";
    const Case cases[] = {
        {"deck with a source, on air", 1, 0, true, held, true},
        {"deck with a source, off air", 1, 0, false, held, false},
        {"deck without a source, on air", 3, -1, true, own, false},
        {"deck without a source, off air", 3, -1, false, own, false},
        {"no live deck, on air", 0, -1, true, held, true},
        {"a deck number with no row", 7, -1, true, held, true},
    };
    for (const auto& c : cases) {
        AppBridge b;
        b.init_deck_models();
        b.deck(0)->set_filter_index(0);
        b.deck(0)->set_timecode("00:01:25:00");
        b.set_timecode_text(held);
        b.set_live(c.on_air);
        if (c.live_deck >= 1 && c.live_deck <= 6) b.deck(c.live_deck - 1)->set_filter_index(c.filter_index);
        b.set_live_deck(c.live_deck);
        EXPECT_EQ(b.clock_text(), c.text) << c.name;
        EXPECT_EQ(b.clock_lit(), c.lit) << c.name;
    }
}

// The clock follows what changes after the live deck did: the deck's source, its time, the
// live time and the on-air flag, each announced once.
TEST(AppBridge, ClockFollowsLaterChanges) {
    AppBridge b;
    b.init_deck_models();
    int texts = 0, lits = 0;
    QObject::connect(&b, &AppBridge::clock_textChanged, [&] { ++texts; });
    QObject::connect(&b, &AppBridge::clock_litChanged, [&] { ++lits; });
    b.set_timecode_text("00:00:06:08");
    b.set_live(true);
    EXPECT_EQ(b.clock_text(), "00:00:06:08");
    EXPECT_TRUE(b.clock_lit());
    b.set_live_deck(3);  // follows no source
    EXPECT_EQ(b.clock_text(), "00:00:00:00");
    EXPECT_FALSE(b.clock_lit());
    b.set_timecode_text("00:00:07:00");  // the held live time is not this deck's
    b.deck(2)->set_timecode("00:00:00:01");
    EXPECT_EQ(b.clock_text(), "00:00:00:01");
    b.deck(2)->set_filter_index(1);  // a source picked: the live time is the deck's now
    EXPECT_EQ(b.clock_text(), "00:00:07:00");
    EXPECT_TRUE(b.clock_lit());
    b.deck(0)->set_timecode("00:09:00:00");  // another deck's time is not the clock's
    EXPECT_EQ(b.clock_text(), "00:00:07:00");
    EXPECT_EQ(texts, 4);
    EXPECT_EQ(lits, 3);
}

}  // namespace
}  // namespace nv::controller
