#include <gtest/gtest.h>

#include "core/log.h"
#include "harness.h"

namespace msg = nv::msg;

using namespace nv::deck;
using namespace nv::deck::testing;
namespace dc = nv::msg::deck_command;
namespace nc = nv::msg::cmd;

namespace {

struct CueHarness : Harness {
    CueHarness() {
        assign(1, kSource, 1);
        assign(2, kSource, 2);
        state().live_deck = 1;
        cue_list->set({{"Song",
                        {
                            {"Intro", 10.0, 0.0, 1, false},
                            {"Drop", 10.5, 0.0, 2, false},
                            {"Synced", 30.0, 64.0, 3, true},
                        }}});
        metadata(1, "Song");
    }
    std::vector<std::uint32_t> fired() {
        std::vector<std::uint32_t> ids;
        for (const auto& r : only_scripts<msg::script_event::RunCueScript>(drain(script_rx))) ids.push_back(r.cue_id);
        return ids;
    }
    std::vector<std::string> fired_names() {
        std::vector<std::string> names;
        for (const auto& c : only<dc::CueFired>(drain(deck_rx))) names.push_back(c.name);
        return names;
    }
};

}  // namespace

TEST(CueFiring, PlaybackOverCuesFiresThemInListOrder) {
    struct Step {
        double position;
        std::vector<std::uint32_t> fired;
    };
    const std::vector<Step> steps = {
        {9.5, {}},      {10.0, {}},  // a cue exactly at the current position waits for the next step
        {10.6, {1, 2}},              // cue at the previous position fires, and both cues passed
        {9.9, {}},                   // seek back
        {10.4, {1}},                 // playing over it again fires again
        {12.0, {}},                  // forward jump of 1.6 s skips the passed cue
        {10.2, {}},     {10.9, {2}},
    };
    CueHarness h;
    for (const auto& s : steps) {
        h.clear();
        h.time(1, s.position);
        EXPECT_EQ(h.fired(), s.fired) << s.position;
    }
}

TEST(CueFiring, UiIsToldOnlyTheLastFiredName) {
    CueHarness h;
    h.time(1, 9.9);
    h.clear();
    h.time(1, 10.6);
    EXPECT_EQ(h.fired_names(), (std::vector<std::string>{"Drop"}));
}

TEST(CueFiring, BeatSyncedCuesFireByBeat) {
    CueHarness h;
    h.time(1, 20.0, 120, 1, 300, 63.5);
    h.clear();
    h.time(1, 20.5, 120, 2, 300, 64.5);  // 64 passed by beat while its time is still ahead
    EXPECT_EQ(h.fired(), (std::vector<std::uint32_t>{3}));
}

TEST(CueFiring, LiveSwitchToTheSameTitleContinues) {
    CueHarness h;
    h.metadata(2, "Song");
    h.time(1, 9.8);
    h.time(2, 10.2);  // deck 2 plays the same song slightly ahead
    h.state().live_deck = 2;
    h.clear();
    h.time(2, 10.3);  // window (9.8, 10.3] on the new live deck
    EXPECT_EQ(h.fired(), (std::vector<std::uint32_t>{1}));
}

TEST(CueFiring, AnEditInProgressNeverHoldsFiringUp) {
    nv::log::ScopedCapture capture;
    CueHarness h;
    h.time(1, 9.8);
    h.clear();
    {
        // A writer holds the store while editing: firing goes on from the list as last published.
        std::unique_lock editing(h.cue_list->mutex);
        h.time(1, 10.2);
        EXPECT_EQ(h.fired(), (std::vector<std::uint32_t>{1}));
    }
    for (const auto& e : capture.events()) EXPECT_EQ(e.message.find("cuelist"), std::string::npos) << e.message;
    // A newly published list is read at the next step, without a copy per step.
    const auto before = h.cue_list->cues();
    h.cue_list->set({{"Song", {{"Late", 10.4, 0.0, 7, false}}}});
    EXPECT_NE(h.cue_list->cues(), before);
    h.time(1, 10.6);
    EXPECT_EQ(h.fired(), (std::vector<std::uint32_t>{7}));
}

TEST(CueFiring, NextCueCountdowns) {
    struct Case {
        double position, position2;
        std::optional<dc::NextCueInfo> ui;
        std::optional<nc::PublishCue> web;
    };
    const std::vector<Case> cases = {
        {9.6, 0.0, dc::NextCueInfo{"Intro", 0, false}, nc::PublishCue{false, 1, "Intro"}},  // 0.4 s
        {7.0, 0.0, dc::NextCueInfo{"Intro", 3, false}, nc::PublishCue{false, 4, "Intro"}},
        {10.5, 0.0, dc::NextCueInfo{"Drop", 0, false}, nc::PublishCue{false, 1, "Drop"}},
        {25.0, 60.0, dc::NextCueInfo{"Synced", 16, true}, nc::PublishCue{true, 17, "Synced"}},  // (64 − 60) × 4
        {29.0, 64.1, dc::NextCueInfo{"Synced", 0, true}, nc::PublishCue{true, 1, "Synced"}},    // −0.4: still shown
        {29.0, 64.5, std::nullopt, std::nullopt},  // countdown −2: not announced
        {31.0, 60.0, std::nullopt, std::nullopt},  // synced cue behind by time, ahead by beat
    };
    for (const auto& c : cases) {
        CueHarness h;
        h.clear();
        h.time(1, c.position, 120, 1, 300, c.position2);
        const auto ui = only<dc::NextCueInfo>(drain(h.deck_rx));
        const auto web = only<nc::PublishCue>(drain(h.network_rx));
        ASSERT_EQ(ui.size(), c.ui ? 1u : 0u) << c.position;
        ASSERT_EQ(web.size(), c.web ? 1u : 0u) << c.position;
        if (c.ui) {
            EXPECT_EQ(ui[0], *c.ui) << c.position;
        }
        if (c.web) {
            EXPECT_EQ(web[0], *c.web) << c.position;
        }
    }
}

TEST(CueFiring, ALiveTrackWithoutCuesClearsTheNextCueOnce) {
    CueHarness h;
    h.metadata(2, "Other");
    h.time(1, 9.0);
    h.time(2, 5.0);
    h.state().live_deck = 2;
    h.clear();
    h.time(2, 5.1);
    EXPECT_EQ(only<dc::NextCueInfo>(drain(h.deck_rx)), (std::vector<dc::NextCueInfo>{{"", dc::NextCueInfo::kNoCueAhead, false}}));
    EXPECT_TRUE(only<nc::PublishCue>(drain(h.network_rx)).empty());
    h.time(2, 5.2);  // the same track: nothing more to say
    EXPECT_TRUE(only<dc::NextCueInfo>(drain(h.deck_rx)).empty());
    // Back to the track with cues: its next cue comes at once.
    h.state().live_deck = 1;
    h.time(1, 9.1);
    EXPECT_EQ(only<dc::NextCueInfo>(drain(h.deck_rx)), (std::vector<dc::NextCueInfo>{{"Intro", 0, false}}));
}

TEST(CueFiring, NoLiveTitleForgetsTheTrack) {
    CueHarness h;
    h.time(1, 9.8);
    h.state().live_deck = 0;
    h.time(1, 9.9);
    h.state().live_deck = 1;
    h.clear();
    h.time(1, 10.1);  // first step on the track again: nothing fires
    EXPECT_TRUE(h.fired().empty());
    h.time(1, 10.6);
    EXPECT_EQ(h.fired(), (std::vector<std::uint32_t>{2}));
}
