#include "waveform/bank.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "testsupport/temp_dir.h"
#include "waveform/renderer_style.h"

namespace nv::waveform {
namespace {

using test::kKeyA;
using test::kKeyB;

class BankTest : public ::testing::Test {
protected:
    nv::test::TempDir dir;
    WaveformRenderers bank{[this] { return std::optional(dir.path()); }};

    void put(const std::string& key, const std::vector<std::uint8_t>& bytes, const char* ext = ".rwf") {
        test::write_bytes(dir.path() / "cache" / (key + ext), bytes);
    }
    template <typename F>
    void inspect(std::size_t deck, F&& f) {
        bool seen = false;
        bank.with_renderer(deck, [&](WaveformRenderer& r) {
            seen = true;
            f(r);
        });
        ASSERT_TRUE(seen);
    }
};

TEST_F(BankTest, LoadRescalesZoomAndRemembersTheKey) {
    bank.create_renderers();
    put(kKeyA, test::peak_file(test::mono_track(220'000)));
    EXPECT_FALSE(bank.load_waveform(2, kKeyA));
    EXPECT_EQ(bank.track_key(2), kKeyA);
    inspect(2, [](WaveformRenderer& r) {
        EXPECT_FLOAT_EQ(r.zoom, 200.0f);
        EXPECT_EQ(r.zoom_peak_count, 220'000u);
        EXPECT_TRUE(r.waveform_changed);
        EXPECT_EQ(r.header.length, 220'000);
        EXPECT_EQ(r.header.lead_word, 7u);
        EXPECT_EQ(r.header.spare_word, 9u);
        r.zoom = 3.0f;
    });
    bank.reset_zoom(2);
    inspect(2, [](WaveformRenderer& r) { EXPECT_FLOAT_EQ(r.zoom, 200.0f); });
}

TEST_F(BankTest, FailuresClearOrKeepThePreviousTrack) {
    bank.create_renderers();
    put(kKeyA, test::peak_file(test::mono_track(100)));
    ASSERT_FALSE(bank.load_waveform(0, kKeyA));

    // Malformed: InvalidData, previous track stays, key remembered.
    put(kKeyB, test::peak_file({1, 100, 1, 0, {}}));
    auto e = bank.load_waveform(0, kKeyB);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (LoadError{ErrorKind::InvalidData, "Invalid waveform length: 0"}));
    EXPECT_EQ(bank.track_key(0), kKeyB);
    inspect(0, [](WaveformRenderer& r) { EXPECT_TRUE(r.track); });

    // Missing: NotFound, deck cleared.
    e = bank.load_waveform(0, "00000000000000000000000000000000");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ErrorKind::NotFound);
    inspect(0, [](WaveformRenderer& r) { EXPECT_FALSE(r.track); });

    // A key that is not 32 lowercase hex digits never becomes a path.
    put(kKeyA, test::peak_file(test::mono_track(100)));
    ASSERT_FALSE(bank.load_waveform(0, kKeyA));
    e = bank.load_waveform(0, "../" + kKeyA.substr(3));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Invalid cache key");
    inspect(0, [](WaveformRenderer& r) { EXPECT_FALSE(r.track); });

    // No configuration directory.
    WaveformRenderers nowhere{[] { return std::optional<std::filesystem::path>(); }};
    nowhere.create_renderer(1);
    e = nowhere.load_waveform(1, kKeyA);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (LoadError{ErrorKind::NotFound, "Could not determine user config directory"}));
}

TEST_F(BankTest, WithoutRendererTheKeyIsRememberedForTheReload) {
    auto e = bank.load_waveform(3, kKeyA);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (LoadError{ErrorKind::NotFound, "no renderer yet and no cached waveform"}));
    EXPECT_EQ(bank.track_key(3), kKeyA);

    put(kKeyA, test::peak_file(test::mono_track(50)));
    EXPECT_FALSE(bank.load_waveform(3, kKeyA));  // cached: the window loads it once it has a renderer
    bank.create_renderer(3);
    inspect(3, [](WaveformRenderer& r) { EXPECT_FALSE(r.track); });
    EXPECT_FALSE(bank.reload_waveform(3));
    inspect(3, [](WaveformRenderer& r) { EXPECT_TRUE(r.track); });

    // No remembered key: nothing happens.
    bank.create_renderer(4);
    EXPECT_FALSE(bank.reload_waveform(4));
    inspect(4, [](WaveformRenderer& r) { EXPECT_FALSE(r.track); });
}

TEST_F(BankTest, SettersActOnlyOnPresentRenderers) {
    bank.set_shader(3);
    bank.set_glow(true);
    bank.set_hsv(0.5f, 1.0f, 1.0f);
    bank.create_renderers();
    inspect(0, [](WaveformRenderer& r) {
        EXPECT_EQ(r.shader_index, 0);
        EXPECT_FALSE(r.glow);
        EXPECT_EQ(r.hsv, (Hsv{0.0f, 1.0f, 1.0f}));
    });
    bank.set_shader(4);
    bank.set_static_mode(true);
    for (std::size_t d = 0; d < kDecks; ++d)
        inspect(d, [](WaveformRenderer& r) {
            EXPECT_EQ(r.shader_index, 4);
            EXPECT_TRUE(r.static_mode);
        });

    bank.set_loop_region(1, true, 10.0, 10.0);
    inspect(1, [](WaveformRenderer& r) { EXPECT_FALSE(r.loop_active); });
    bank.set_loop_region(1, false, 5.0, 9.0);
    inspect(1, [](WaveformRenderer& r) {
        EXPECT_FALSE(r.loop_active);
        EXPECT_EQ(r.loop_start, 5.0);
        EXPECT_EQ(r.loop_end, 9.0);
    });
    bank.set_loop_region(1, true, 5.0, 9.0);
    inspect(1, [](WaveformRenderer& r) { EXPECT_TRUE(r.loop_active); });

    // Out-of-range decks change nothing and do not fail.
    bank.create_renderer(7);
    bank.release_renderer(6);
    bank.set_position(9, 1.0);
    EXPECT_EQ(bank.track_key(6), "");
    bank.release_renderer(1);
    EXPECT_FALSE(bank.has_renderer(1));
}

// Positions and loops come only when they change: a renderer made later (a window first shown
// after the deck stopped at its end, or after the loop was set) starts where the deck stands.
TEST_F(BankTest, ARendererMadeLaterStartsWhereTheDeckStands) {
    bank.set_position(2, 181.5);
    bank.set_loop_region(2, true, 170.0, 174.0);
    bank.create_renderer(2);
    inspect(2, [](WaveformRenderer& r) {
        EXPECT_EQ(r.target_position, 181.5);
        EXPECT_EQ(r.shown_position, 181.5);  // drawn there at once, not glided to from 0
        EXPECT_TRUE(r.loop_active);
        EXPECT_EQ(r.loop_start, 170.0);
        EXPECT_EQ(r.loop_end, 174.0);
    });
    // Changes while the renderer is away are the ones it comes back with.
    bank.release_renderer(2);
    bank.set_position(2, 12.0);
    bank.set_loop_region(2, false, 0.0, 0.0);
    bank.create_renderer(2);
    inspect(2, [](WaveformRenderer& r) {
        EXPECT_EQ(r.shown_position, 12.0);
        EXPECT_FALSE(r.loop_active);
    });
}

TEST_F(BankTest, SettingsStyle) {
    settings::Settings s;
    EXPECT_EQ(renderer_style(s), (RendererStyle{0, std::nullopt, false}));
    s.waveform_shader = 5;
    s.hsv = settings::Hsv{0.25f, 0.5f, 0.75f};
    s.glow = true;
    const auto style = renderer_style(s);
    EXPECT_EQ(style, (RendererStyle{5, Hsv{0.25f, 0.5f, 0.75f}, true}));
    bank.create_renderer(2);
    apply_style(bank, style);
    // Without an HSV setting the renderers keep theirs.
    apply_style(bank, RendererStyle{1, std::nullopt, false});
    inspect(2, [](WaveformRenderer& r) {
        EXPECT_EQ(r.shader_index, 1);
        EXPECT_EQ(r.hsv, (Hsv{0.25f, 0.5f, 0.75f}));
        EXPECT_FALSE(r.glow);
    });
}

TEST_F(BankTest, ZoomRoutines) {
    bank.create_renderer(0);
    for (int i = 0; i < 10; ++i) bank.zoom_in(0);
    inspect(0, [](WaveformRenderer& r) {
        EXPECT_NEAR(r.zoom, 100.0 * std::pow(1.5, 10), 0.5);
        r.zoom = 0.12f;
    });
    bank.zoom_out(0);
    inspect(0, [](WaveformRenderer& r) {
        EXPECT_FLOAT_EQ(r.zoom, 0.1f);
        r.zoom = 0.15f;
    });
    bank.zoom_by(0, 0.5f);
    inspect(0, [](WaveformRenderer& r) { EXPECT_FLOAT_EQ(r.zoom, 0.1f); });
    for (float bad : {0.0f, -1.0f, INFINITY, NAN}) bank.zoom_by(0, bad);
    inspect(0, [](WaveformRenderer& r) { EXPECT_FLOAT_EQ(r.zoom, 0.1f); });
    WaveformRenderers scaled{[this] { return std::optional(dir.path()); }, 0.5f};
    scaled.create_renderer(0);
    scaled.with_renderer(0, [](WaveformRenderer& r) { EXPECT_FLOAT_EQ(r.zoom, 50.0f); });
}

TEST_F(BankTest, CopiesShareSlotsAndBanksShareTracks) {
    put(kKeyA, test::peak_file(test::mono_track(300)));
    WaveformRenderers copy = bank;
    copy.create_renderer(0);
    EXPECT_FALSE(copy.load_waveform(0, kKeyA));
    EXPECT_EQ(bank.track_key(0), kKeyA);

    WaveformRenderers other{[this] { return std::optional(dir.path()); }};
    other.create_renderer(5);
    EXPECT_FALSE(other.load_waveform(5, kKeyA));
    const PeakTrack* a = nullptr;
    const PeakTrack* b = nullptr;
    bank.with_renderer(0, [&](WaveformRenderer& r) { a = r.track.get(); });
    other.with_renderer(5, [&](WaveformRenderer& r) { b = r.track.get(); });
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

TEST_F(BankTest, OverviewOnlyOncePerLoad) {
    bank.create_renderer(0);
    EXPECT_FALSE(bank.render_deck_overview(0, 1024, 64));
    put(kKeyA, test::peak_file(test::mono_track(100)));
    ASSERT_FALSE(bank.load_waveform(0, kKeyA));
    const auto first = bank.render_deck_overview(0, 1024, 64);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rgba.size(), 1024u * 64 * 4);
    EXPECT_FALSE(bank.render_deck_overview(0, 1024, 64));
    EXPECT_FALSE(bank.render_deck_overview(6, 1024, 64));
}

TEST_F(BankTest, BeatgridLoadsWithTheWaveformAndOnReload) {
    bank.create_renderer(0);
    put(kKeyA, test::peak_file(test::mono_track(1000)));
    put(kKeyA, test::beatgrid_file({{120.0f, 0.0f, false, 0}}), ".bg");
    ASSERT_FALSE(bank.load_waveform(0, kKeyA));
    inspect(0, [](WaveformRenderer& r) {
        ASSERT_TRUE(r.ticks);
        EXPECT_EQ(r.ticks->beat_vertex_count, 240u);
        EXPECT_EQ(r.beat_markers.size(), 1u);
    });
    // A file that does not decode gives no ticks.
    put(kKeyA, {0xc1}, ".bg");
    bank.reload_beatgrid(0);
    inspect(0, [](WaveformRenderer& r) {
        EXPECT_FALSE(r.ticks);
        EXPECT_TRUE(r.beat_markers.empty());
    });
}

// A beatgrid without a cached waveform still gives the track's beats (no ticks: nothing to draw
// them on), on a load and on the reload of a renderer made when a view shows; a track without
// either leaves none of the previous track's beats behind.
TEST_F(BankTest, BeatgridLoadsWithoutAWaveform) {
    const std::vector<yrp_wire::BeatgridMarker> grid{{120.0f, 0.5f, false, 0}};
    put(kKeyA, test::beatgrid_file(grid), ".bg");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rwf;  // empty: no file
    };
    const Case cases[] = {
        {"no waveform file", {}},
        {"a malformed waveform file", test::peak_file({1, 100, 1, 0, {}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "cache" / (kKeyA + ".rwf"));
        if (!c.rwf.empty()) put(kKeyA, c.rwf);
        bank.release_renderer(0);
        bank.remember_track_key(0, kKeyA);
        bank.create_renderer(0);
        EXPECT_TRUE(bank.reload_waveform(0));
        inspect(0, [&](WaveformRenderer& r) {
            EXPECT_FALSE(r.track);
            EXPECT_FALSE(r.ticks);
            ASSERT_EQ(r.beat_markers.size(), 1u);
            EXPECT_EQ(r.beat_markers[0].bpm, 120.0f);
            EXPECT_EQ(r.beat_markers[0].position, 0.5f);
        });
    }

    // Track A with waveform and beats, then track B with neither.
    put(kKeyA, test::peak_file(test::mono_track(1000)));
    ASSERT_FALSE(bank.load_waveform(0, kKeyA));
    ASSERT_TRUE(bank.load_waveform(0, kKeyB));
    inspect(0, [](WaveformRenderer& r) {
        EXPECT_FALSE(r.track);
        EXPECT_TRUE(r.beat_markers.empty());
    });
}

TEST_F(BankTest, ViewWindow) {
    bank.create_renderer(0);
    EXPECT_EQ(bank.view_window(0), (ViewWindow{}));
    // 24,001 peaks at 100 a second: 240 s from the first to the last.
    put(kKeyA, test::peak_file(test::mono_track(24'001)));
    ASSERT_FALSE(bank.load_waveform(0, kKeyA));
    bank.set_static_mode(true);
    EXPECT_EQ(bank.view_window(0), (ViewWindow{120.0f, 240.0f}));
    bank.set_static_mode(false);
    inspect(0, [](WaveformRenderer& r) {
        r.zoom = 4.0f;
        r.shown_position = 30.0;
    });
    EXPECT_EQ(bank.view_window(0), (ViewWindow{30.0f, 60.0f}));
}

}  // namespace
}  // namespace nv::waveform
