#include "app/shell/cue_editor_follow.h"

#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/log.h"
#include "qt_app.h"

namespace nv::shell {
namespace {

struct Editor {
    bool shown = true;
    std::optional<std::size_t> linked = 2;
    std::string title = "Old";
    double playhead = -1;
    std::vector<std::string> retargets;
    int playhead_writes = 0;
    CueEditorFollowPorts ports() {
        CueEditorFollowPorts p;
        p.shown = [this] { return shown; };
        p.linked_deck = [this] { return linked; };
        p.title = [this] { return title; };
        p.retarget = [this](std::size_t d, const std::string& t, const std::string& a, const std::string& key) {
            retargets.push_back(std::to_string(d) + " " + t + " " + a + " " + key);
            title = t;
        };
        p.playhead = [this] { return playhead; };
        p.set_playhead = [this](double x) {
            playhead = x;
            ++playhead_writes;
        };
        return p;
    }
};

TEST(CueEditorFollow, RetargetsOnceForANewTitleAndMovesThePlayhead) {
    testing::qt_app();
    controller::AppBridge main;
    main.init_deck_models();
    deck::SharedDeckState decks;
    Editor editor;
    log::ScopedCapture capture;
    main.deck(2)->set_title(QStringLiteral("New Song"));
    main.deck(2)->set_artist(QStringLiteral("Artist"));
    decks.deck_records[2].position.store(10.0);
    for (int i = 0; i < 3; ++i) follow_cue_editor(editor.ports(), &main, decks);
    ASSERT_EQ(editor.retargets.size(), 1u);
    EXPECT_EQ(editor.retargets[0], "2 New Song Artist " + core::md5_hex("New Song"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Cue editor: following deck 3 to New Song (was Old)"));
    EXPECT_EQ(editor.playhead_writes, 1);
    decks.deck_records[2].position.store(10.0004);
    follow_cue_editor(editor.ports(), &main, decks);
    EXPECT_EQ(editor.playhead_writes, 1);
    decks.deck_records[2].position.store(10.001);
    follow_cue_editor(editor.ports(), &main, decks);
    EXPECT_EQ(editor.playhead_writes, 2);

    // An empty title keeps the track; a hidden or unlinked editor is left alone.
    main.deck(2)->set_title(QString());
    follow_cue_editor(editor.ports(), &main, decks);
    EXPECT_EQ(editor.retargets.size(), 1u);
    main.deck(2)->set_title(QStringLiteral("Third"));
    editor.shown = false;
    follow_cue_editor(editor.ports(), &main, decks);
    editor.shown = true;
    editor.linked.reset();
    follow_cue_editor(editor.ports(), &main, decks);
    EXPECT_EQ(editor.retargets.size(), 1u);
}

}  // namespace
}  // namespace nv::shell
