#include "app/shell/cue_editor_follow.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "app/shell/cue_editor_actions.h"
#include "app/shell/windows/cue_editor_window.h"
#include "controller/cue_marker_model.h"
#include "core/hash.h"
#include "core/log.h"
#include "qt_app.h"
#include "testsupport/temp_dir.h"
#include "waveform/fixtures.h"
#include "waveform/quick/waveform_bank.h"
#include "window_set_fixture.h"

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

// The Cue Editor wired as the program wires it, over a cache folder that holds no waveform until a
// test writes one.
class CueEditorLength : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        if (with_views) {
            // As the program gives them: the view's bank over the editor's renderers, and the snap.
            views = std::make_unique<waveform::quick::WaveformBank>(bank);
            snap = std::make_unique<CueEditorSnap>();
            QQmlEngine::setObjectOwnership(views.get(), QQmlEngine::CppOwnership);
            QQmlEngine::setObjectOwnership(snap.get(), QQmlEngine::CppOwnership);
            auto* editor = set->window(WindowId::CueEditor);
            editor->setProperty("waveform_bank", QVariant::fromValue(views.get()));
            editor->setProperty("editor", QVariant::fromValue<QObject*>(snap.get()));
        }
        cuelist->manager.add_cue("Night Drive", 30.0, 0.0);
        cuelist->manager.add_cue("Night Drive", 90.0, 0.0);
        cuelist->publish();
        auto cue_list = std::make_shared<CueListPorts>();
        cue_list->cuelist = cuelist;
        cue_list->deck_command = [](msg::DeckCommand) {};
        CueEditorWiring wiring;
        wiring.cue_list = cue_list;
        wiring.bank = bank;
        wiring.frame_rate = [] { return 30.0; };
        wiring.save_project = [](std::string_view) {};
        wiring.decks = std::make_shared<deck::SharedDeckState>();
        wired = wire_cue_editor_window(*set, wiring);
        window = set->window(WindowId::CueEditor);
        content = window->findChild<QQuickItem*>("content");
    }
    void open(const std::string& title) { wired.retarget->retarget(false, 0, title, "", core::md5_hex(title)); }
    void ticks(int n = 3) {
        for (int i = 0; i < n; ++i) wired.tick();
    }
    double duration() const { return window->property("duration").toDouble(); }
    controller::CueMarkerModel* markers() const {
        return qobject_cast<controller::CueMarkerModel*>(window->property("cue_markers").value<QObject*>());
    }

    bool with_views = false;
    nv::test::TempDir dir;
    waveform::WaveformRenderers bank{[this] { return std::optional(dir.path()); }};
    std::unique_ptr<waveform::quick::WaveformBank> views;
    std::unique_ptr<CueEditorSnap> snap;
    std::shared_ptr<project::SharedCuelist> cuelist = std::make_shared<project::SharedCuelist>();
    CueEditorWired wired;
    QQuickWindow* window = nullptr;
    QQuickItem* content = nullptr;
};

// Without a waveform the length is the last cue's time + 60 s, taken once: a cue added after the
// last one, or the last one dragged, leaves it and the zoom a person chose alone.
TEST_F(CueEditorLength, IsTakenOncePerTrackAndAgainWhenItsWaveformArrives) {
    open("Night Drive");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_NE(content, nullptr);
    ASSERT_GT(content->property("view_width").toDouble(), 0.0);
    ticks();
    EXPECT_DOUBLE_EQ(duration(), 150.0);
    QMetaObject::invokeMethod(content, "zoom_at", Q_ARG(QVariant, 300.0), Q_ARG(QVariant, 3.0));
    const double zoom = content->property("zoom").toDouble();
    const double scroll = content->property("scroll_x").toDouble();
    ASSERT_GT(zoom, content->property("min_zoom").toDouble());

    QMetaObject::invokeMethod(window, "add_cue", Q_ARG(double, 120.0));
    ticks();
    ASSERT_EQ(markers()->count(), 3);
    EXPECT_DOUBLE_EQ(duration(), 150.0);
    markers()->set_row_time(2, 140.0);  // the new last cue, mid-drag
    ticks();
    EXPECT_DOUBLE_EQ(duration(), 150.0);
    EXPECT_DOUBLE_EQ(content->property("zoom").toDouble(), zoom);
    EXPECT_DOUBLE_EQ(content->property("scroll_x").toDouble(), scroll);

    // The waveform arriving gives the track's own length (1000 peaks at 100 a second).
    const auto key = core::md5_hex("Night Drive");
    waveform::test::write_bytes(dir.path() / "cache" / (key + ".rwf"),
                                waveform::test::peak_file(waveform::test::mono_track(1000)));
    wired.retarget->data_arrived(key, true);
    ticks();
    EXPECT_NEAR(duration(), 10.0, 0.05);

    // Another track without a waveform and without cues: 60 s.
    open("Dawn");
    ticks();
    EXPECT_DOUBLE_EQ(duration(), 60.0);
}

// A track whose beatgrid is cached but whose waveform is not: the editor's view, made when the
// window shows, takes the renderer over, and the beats must come with it. A cue added, dragged or
// snapped gets the beat the grid gives (120 bpm from 0.5 s), not 0.
class CueEditorBeats : public CueEditorLength {
protected:
    CueEditorBeats() { with_views = true; }
};

TEST_F(CueEditorBeats, ComeFromTheBeatgridWithoutACachedWaveform) {
    const auto key = core::md5_hex("Night Drive");
    waveform::test::write_bytes(dir.path() / "cache" / (key + ".bg"),
                                waveform::test::beatgrid_file({{120.0f, 0.5f, false, 0}}));
    log::ScopedCapture capture;
    open("Night Drive");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ticks();
    // The view took the renderer over and found no waveform.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return capture.contains(log::Level::Info, "Failed to reload waveform for deck 1"); }));
    auto beat_of = [&](double time) {
        for (const auto& c : cue_editor::track_cues(*cuelist, "Night Drive"))
            if (c.time == time) return c.beatgrid;
        ADD_FAILURE() << "no cue at " << time;
        return -1.0;
    };

    QMetaObject::invokeMethod(window, "add_cue", Q_ARG(double, 45.25));
    ticks();
    EXPECT_DOUBLE_EQ(beat_of(45.25), 89.5);

    std::uint32_t id = 0;
    for (const auto& c : cue_editor::track_cues(*cuelist, "Night Drive"))
        if (c.time == 45.25) id = c.id;
    QMetaObject::invokeMethod(window, "move_cue", Q_ARG(int, static_cast<int>(id)), Q_ARG(double, 60.5));
    ticks();
    EXPECT_DOUBLE_EQ(beat_of(60.5), 120.0);

    EXPECT_NEAR(snap->snap_time(10.6, true), 10.5, 1e-6);
}

}  // namespace
}  // namespace nv::shell
