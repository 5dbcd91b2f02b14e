#include "waveform/quick/cue_editor_retarget.h"

#include <gtest/gtest.h>

#include "core/hash.h"
#include "testsupport/temp_dir.h"
#include "waveform/fixtures.h"
#include "web/log_capture.h"

namespace nv::waveform::quick {
namespace {

using waveform::WaveformRenderer;

struct FakeEditor : CueEditorView {
    bool alive = true;
    bool shown = false;
    int linked = -5;
    std::string title, artist;
    double length = -1, fps = 0, time = 0;
    int index = 0;
    int cleared_waveform = 0, cleared_overview = 0, redraws = 0, shows = 0;
    std::vector<CueEditorMarker> marker_rows;
    std::vector<CueEditorRow> rows;

    bool exists() const override { return alive; }
    bool visible() const override { return shown; }
    void set_linked_deck(int n) override { linked = n; }
    void set_time(double s) override { time = s; }
    void set_index(int i) override { index = i; }
    void set_title(const std::string& t) override { title = t; }
    void set_artist(const std::string& a) override { artist = a; }
    void set_frame_rate(double f) override { fps = f; }
    void set_length(double s) override { length = s; }
    void clear_waveform_image() override { ++cleared_waveform; }
    void clear_overview_image() override { ++cleared_overview; }
    void set_markers(std::vector<CueEditorMarker> m) override { marker_rows = std::move(m); }
    void set_rows(std::vector<CueEditorRow> r) override { rows = std::move(r); }
    double frame_rate() const override { return fps; }
    std::vector<CueEditorMarker> markers() const override { return marker_rows; }
    void center_on_time(double) override {}
    void request_redraw() override { ++redraws; }
    void show() override {
        ++shows;
        shown = true;
    }
};

class CueEditorTest : public ::testing::Test {
protected:
    nv::test::TempDir dir;
    std::shared_ptr<FakeEditor> view = std::make_shared<FakeEditor>();
    waveform::WaveformRenderers bank{[this] { return std::optional(dir.path()); }};
    std::vector<std::string> saves;
    int flags = 0;
    std::unique_ptr<CueEditorRetarget> editor;

    void SetUp() override {
        bank.create_renderer(0);
        CueEditorPorts ports;
        ports.frame_rate = [] { return 25.0; };
        ports.markers = [](const std::string& title) {
            return std::vector<CueEditorMarker>{{title + " cue", 1, 12.0f, true}};
        };
        ports.rows = [](const std::string& title, double fps) {
            CueEditorRow row;
            row.label = QString::fromStdString(title + " cue");
            row.timecode = fps == 25.0 ? "00:00:12:00" : "?";
            row.beat_sync = true;
            return std::vector<CueEditorRow>{row};
        };
        ports.save_project = [this](std::string_view reason) { saves.emplace_back(reason); };
        ports.set_redraw_flag = [this] { ++flags; };
        editor = std::make_unique<CueEditorRetarget>(view, bank, ports);
    }
    void cache(const std::string& title, bool with_beatgrid = false) {
        const auto key = core::md5_hex(title);
        waveform::test::write_bytes(dir.path() / "cache" / (key + ".rwf"),
                                    waveform::test::peak_file(waveform::test::mono_track(1000)));
        if (with_beatgrid)
            waveform::test::write_bytes(dir.path() / "cache" / (key + ".bg"),
                                        waveform::test::beatgrid_file({{120.0f, 0.0f, false, 0}}));
    }
    bool has_track() {
        bool t = false;
        bank.with_renderer(0, [&](WaveformRenderer& r) { t = r.track != nullptr; });
        return t;
    }
    bool has_ticks() {
        bool t = false;
        bank.with_renderer(0, [&](WaveformRenderer& r) { t = r.ticks != nullptr; });
        return t;
    }
};

TEST_F(CueEditorTest, SetlistRowWithoutADeckOpensUnlinkedWithTheTitlesKey) {
    cache("Night Drive");
    const std::array<std::string, 6> titles{"A", "B", "C", "", "", ""};
    const std::array<std::string, 6> artists{"x", "y", "z", "", "", ""};
    editor->open_setlist_track("Night Drive", titles, artists, [](std::size_t) { return std::string(); });
    EXPECT_EQ(view->linked, 0);
    EXPECT_EQ(view->title, "Night Drive");
    EXPECT_EQ(view->artist, "");
    EXPECT_EQ(view->fps, 25.0);
    EXPECT_EQ(view->time, -1.0);
    EXPECT_EQ(view->index, -1);
    EXPECT_EQ(view->length, 0.0);
    EXPECT_EQ(bank.track_key(0), core::md5_hex("Night Drive"));
    EXPECT_TRUE(has_track());
    ASSERT_EQ(view->marker_rows.size(), 1u);
    EXPECT_EQ(view->rows[0].timecode, QString("00:00:12:00"));
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(view->shows, 1);  // not visible yet: shown
    EXPECT_FALSE(editor->linked_deck());

    // A row matching deck 3 opens linked to it with that deck's artist and stored key.
    editor->open_setlist_track("C", titles, artists, [](std::size_t d) { return d == 2 ? std::string("k") : ""; });
    EXPECT_EQ(view->linked, 3);
    EXPECT_EQ(view->artist, "z");
    EXPECT_EQ(editor->linked_deck(), 2u);
    EXPECT_EQ(view->redraws, 1);  // visible now: redraw instead of show

    // A blank title opens nothing.
    const auto before = view->title;
    editor->open_setlist_track("  \t", titles, artists, {});
    EXPECT_EQ(view->title, before);
}

TEST_F(CueEditorTest, SavesOnlyWhenTheTitleChanges) {
    editor->open_deck(3, "Track", "Artist", "");
    EXPECT_TRUE(saves.empty());  // nothing was shown before
    editor->open_deck(3, "Track", "Artist", "");
    EXPECT_TRUE(saves.empty());
    editor->open_deck(2, "Other", "Artist", "");
    EXPECT_EQ(saves, std::vector<std::string>{"cue editor retarget"});
    EXPECT_TRUE(editor->on_close());
    EXPECT_TRUE(editor->on_close());
    EXPECT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[2], "cue editor close");
}

TEST_F(CueEditorTest, MissingWaveformFillsInWhenItArrives) {
    nv::web::test::LogCapture log;
    const std::string title = "Late Arrival";
    const auto key = core::md5_hex(title);
    editor->open_deck(1, title, "", key);
    EXPECT_FALSE(has_track());
    EXPECT_EQ(log.count_containing("INFO NembraViewer3: Cue editor: no cached waveform for Late Arrival: "), 1u);
    EXPECT_EQ(bank.track_key(0), key);  // remembered for the arrival

    // Data for another key changes nothing.
    cache("Someone Else");
    const int redraws = view->redraws;
    editor->data_arrived(core::md5_hex("Someone Else"), true);
    EXPECT_FALSE(has_track());
    EXPECT_EQ(view->redraws, redraws);

    cache(title, true);
    editor->data_arrived(key, false);  // the beatgrid first: no waveform yet, so no ticks
    EXPECT_FALSE(has_ticks());
    editor->data_arrived(key, true);
    EXPECT_TRUE(has_track());
    EXPECT_TRUE(has_ticks());
    EXPECT_EQ(view->length, 0.0);
    EXPECT_GT(view->redraws, redraws);

    // A waveform that fails to load is logged and still resets the editor.
    waveform::test::write_bytes(dir.path() / "cache" / (key + ".rwf"), {1, 2, 3});
    editor->data_arrived(key, true);
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3: Cue editor: failed to load arrived waveform: File too small"),
              1u);
}

TEST_F(CueEditorTest, LinkingToNoDeckKeepsTheTrackAndStopsFollowing) {
    editor->link_deck(2, "Track", "Artist", "k");
    EXPECT_EQ(editor->linked_deck(), std::optional<std::size_t>(1));
    EXPECT_EQ(view->linked, 2);
    const int shows = view->shows;
    editor->link_deck(0, "", "", "");
    EXPECT_FALSE(editor->linked_deck());
    EXPECT_EQ(editor->state().title, "Track");
    EXPECT_EQ(view->title, "Track");
    EXPECT_EQ(view->shows, shows);
    EXPECT_TRUE(saves.empty());
}

TEST_F(CueEditorTest, NothingHappensWithoutTheWindow) {
    view->alive = false;
    editor->open_deck(1, "T", "", "");
    EXPECT_EQ(view->title, "");
    EXPECT_EQ(flags, 0);
    view->alive = true;
    editor->open_deck(1, "T", "", "");
    editor->link_deck(9, "", "", "");
    EXPECT_FALSE(editor->linked_deck());
}

}  // namespace
}  // namespace nv::waveform::quick
