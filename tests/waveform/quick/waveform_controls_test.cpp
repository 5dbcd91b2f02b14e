#include "waveform/quick/waveform_controls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "controller/app_bridge.h"
#include "controller/deck_state.h"
#include "testsupport/temp_dir.h"
#include "waveform/fixtures.h"
#include "waveform/quick/deck_waveforms.h"
#include "web/log_capture.h"
#include "yrp_wire/records_cues.h"

namespace nv::waveform::quick {
namespace {

using waveform::WaveformRenderer;
using waveform::WaveformRenderers;

struct Counts {
    int flags = 0;
    int requests = 0;
};

ViewRedraw counting(Counts& c) {
    return {[&c] { ++c.flags; }, [&c] { ++c.requests; }};
}

float zoom_of(WaveformRenderers& bank, std::size_t d) {
    float z = -1.0f;
    bank.with_renderer(d, [&](WaveformRenderer& r) { z = r.zoom; });
    return z;
}

void set_zoom(WaveformRenderers& bank, std::size_t d, float z) {
    bank.with_renderer(d, [&](WaveformRenderer& r) { r.zoom = z; });
}

TEST(WaveformZoom, StepRule) {
    WaveformRenderers bank;
    bank.create_renderers();
    struct Case {
        float start, delta, expected;
    };
    const float nan = std::nanf("");
    for (const auto& c : {Case{100, 1, 150}, Case{150, 0, 100}, Case{150, -1, 100}, Case{0.12f, -1, 0.1f},
                          Case{150, nan, 100}, Case{100, 0.001f, 150}}) {
        SCOPED_TRACE(c.delta);
        set_zoom(bank, 0, c.start);
        zoom_step(bank, 0, c.delta);
        EXPECT_FLOAT_EQ(zoom_of(bank, 0), c.expected);
    }
}

TEST(WaveformZoom, MainWindowHandlers) {
    WaveformRenderers bank;
    bank.create_renderers();
    Counts c;
    main_waveform_zoom(bank, 2, 1.0f, counting(c));
    EXPECT_FLOAT_EQ(zoom_of(bank, 1), 150.0f);
    EXPECT_FLOAT_EQ(zoom_of(bank, 0), 100.0f);
    EXPECT_EQ(c.flags, 1);
    EXPECT_EQ(c.requests, 1);
    // Deck 0 and 7 change no renderer but still redraw.
    main_waveform_zoom(bank, 0, 1.0f, counting(c));
    main_waveform_zoom(bank, 7, 1.0f, counting(c));
    for (std::size_t d = 2; d < 6; ++d) EXPECT_FLOAT_EQ(zoom_of(bank, d), 100.0f);
    EXPECT_EQ(c.flags, 3);
    EXPECT_EQ(c.requests, 3);

    // Zoom-to: invalid factors and deck 0 do nothing at all; deck 7 redraws.
    c = {};
    for (float bad : {0.0f, -2.0f, INFINITY, std::nanf("")}) main_waveform_zoom_to(bank, 1, bad, counting(c));
    main_waveform_zoom_to(bank, 0, 2.0f, counting(c));
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.requests, 0);
    main_waveform_zoom_to(bank, 7, 2.0f, counting(c));
    EXPECT_EQ(c.flags, 1);
    set_zoom(bank, 0, 0.15f);
    main_waveform_zoom_to(bank, 1, 0.5f, counting(c));
    EXPECT_FLOAT_EQ(zoom_of(bank, 0), 0.1f);

    // Through the window's callbacks.
    controller::AppBridge main;
    Counts via;
    install_main_zoom_handlers(main, bank, counting(via));
    set_zoom(bank, 2, 100.0f);
    emit main.waveform_zoom(3, 1.0);
    emit main.waveform_zoom_to(3, 2.0);
    EXPECT_FLOAT_EQ(zoom_of(bank, 2), 300.0f);
    EXPECT_EQ(via.requests, 2);
}

TEST(WaveformZoom, DeckWindowActsOnItsOwnDeckAndMonitorOnAll) {
    WaveformRenderers bank;
    bank.create_renderers();
    controller::AppBridge window;
    Counts c;
    install_deck_window_zoom_handlers(window, bank, 4, counting(c));
    emit window.waveform_zoom(1, 1.0);
    EXPECT_FLOAT_EQ(zoom_of(bank, 4), 150.0f);
    EXPECT_FLOAT_EQ(zoom_of(bank, 0), 100.0f);
    emit window.waveform_zoom_to(2, 2.0);
    EXPECT_FLOAT_EQ(zoom_of(bank, 4), 300.0f);
    EXPECT_EQ(c.requests, 2);

    WaveformRenderers monitor;
    monitor.create_renderers();
    Counts m;
    monitor_waveform_zoom(monitor, 1.0f, counting(m));
    for (std::size_t d = 0; d < 6; ++d) EXPECT_FLOAT_EQ(zoom_of(monitor, d), 150.0f);
    EXPECT_EQ(m.flags, 1);
    EXPECT_EQ(m.requests, 0);

    EXPECT_TRUE(monitor_static_waveforms_toggled(monitor, false, counting(m)));
    bool all_static = true;
    for (std::size_t d = 0; d < 6; ++d)
        monitor.with_renderer(d, [&](WaveformRenderer& r) { all_static &= r.static_mode; });
    EXPECT_TRUE(all_static);
    EXPECT_EQ(m.requests, 1);
    EXPECT_FALSE(monitor_static_waveforms_toggled(monitor, true, counting(m)));
}

TEST(WaveformViews, PublishViewWindowWritesOnlyChanges) {
    controller::AppBridge bridge;
    bridge.init_deck_models();
    int changes = 0;
    QObject::connect(bridge.deck(2), &controller::DeckState::waveform_viewChanged, [&] { ++changes; });
    publish_deck_view_window(bridge, 2, {120.0f, 240.0f});
    publish_deck_view_window(bridge, 2, {120.0f, 240.0f});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bridge.deck(2)->waveform_view(), QPointF(120.0, 240.0));
    publish_deck_view_window(bridge, 9, {1.0f, 2.0f});  // no such row: nothing
}

TEST(WaveformViews, CacheLookupFillsOrEmptiesTheCachedCues) {
    nv::test::TempDir dir;
    controller::AppBridge bridge;
    bridge.init_deck_models();
    const auto cues = dir.path() / "cache" / (waveform::test::kKeyA + ".cues");
    const auto payload = yrp_wire::encode_cues_payload({{}, {{61.5f, "Drop", true}, {2.0f, "Intro", false}}});
    ASSERT_TRUE(payload);
    waveform::test::write_bytes(cues, *payload);
    deck_cache_lookup(bridge, 1, waveform::test::kKeyA, 25.0, dir.path());
    const auto rows = bridge.deck_cue_list(controller::DeckCues::Cached, 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Drop");
    EXPECT_EQ(rows[0].timecode, "00:01:01:13");
    EXPECT_EQ(rows[0].id, 0);
    EXPECT_TRUE(rows[0].beat_sync);
    EXPECT_EQ(rows[1].id, 1);

    // A file that does not decode empties the list instead of keeping the old rows.
    waveform::test::write_bytes(cues, {0xc1, 0x00});
    deck_cache_lookup(bridge, 1, waveform::test::kKeyA, 25.0, dir.path());
    EXPECT_TRUE(bridge.deck_cue_list(controller::DeckCues::Cached, 1).empty());
}

TEST(WaveformViews, LoadFailuresAreLoggedByKind) {
    nv::test::TempDir dir;
    WaveformRenderers bank{[&] { return std::optional(dir.path()); }};
    bank.create_renderer(2);
    web::test::LogCapture log;
    EXPECT_TRUE(load_deck_waveform(bank, 2, waveform::test::kKeyA));
    waveform::test::write_bytes(dir.path() / "cache" / (waveform::test::kKeyB + ".rwf"), std::vector<std::uint8_t>(5));
    EXPECT_TRUE(load_deck_waveform(bank, 2, waveform::test::kKeyB));
    EXPECT_TRUE(reload_deck_waveform(bank, 2));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("INFO nembra::sentry_ignore: Failed to load waveform for deck 3: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "ERROR NembraViewer3: Failed to load waveform for deck 3: File too small");
    EXPECT_EQ(lines[2], "ERROR NembraViewer3: Failed to reload waveform for deck 3: File too small");
    EXPECT_EQ(deck_track_info(bank, 2), waveform::test::kKeyB);
    EXPECT_EQ(deck_track_info(bank, 6), "");
}

TEST(WaveformViews, DeckWaveformsPortReachesEachWindowsBank) {
    nv::test::TempDir dir;
    auto config = [&] { return std::optional(dir.path()); };
    WaveformBanks banks{WaveformRenderers(config),
                        WaveformRenderers(config),
                        {WaveformRenderers(config), WaveformRenderers(config), WaveformRenderers(config),
                         WaveformRenderers(config), WaveformRenderers(config), WaveformRenderers(config)},
                        WaveformRenderers(config)};
    banks.main.create_renderers();
    banks.deck_windows[3].create_renderer(3);
    waveform::test::write_bytes(dir.path() / "cache" / (waveform::test::kKeyA + ".rwf"),
                                waveform::test::peak_file(waveform::test::mono_track(100)));
    std::vector<deck::WaveformBank> redrawn;
    BankDeckWaveforms port(banks, nullptr, [&](deck::WaveformBank b) { redrawn.push_back(b); });
    EXPECT_FALSE(port.load(deck::WaveformBank::Main, 3, waveform::test::kKeyA));
    EXPECT_FALSE(port.load(deck::WaveformBank::DeckWindow, 3, waveform::test::kKeyA));
    // The monitor has no renderer yet but a cached file: fine, it loads on setup.
    EXPECT_FALSE(port.load(deck::WaveformBank::Monitor, 3, waveform::test::kKeyA));
    const auto e = port.load(deck::WaveformBank::Monitor, 3, waveform::test::kKeyB);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->not_found);
    port.set_loop(deck::WaveformBank::Main, 3, {true, 1.0, 2.0});
    bool loop = false;
    banks.main.with_renderer(3, [&](WaveformRenderer& r) { loop = r.loop_active && r.track; });
    EXPECT_TRUE(loop);
    // The loop is drawn at once, also on a deck whose position does not move.
    EXPECT_EQ(redrawn, std::vector{deck::WaveformBank::Main});
    EXPECT_EQ(banks.deck_windows[3].track_key(3), waveform::test::kKeyA);
    EXPECT_FALSE(port.load(deck::WaveformBank::Main, 9, waveform::test::kKeyA));
    EXPECT_EQ(port.cue_editor_linked_deck(), std::nullopt);
}

}  // namespace
}  // namespace nv::waveform::quick
