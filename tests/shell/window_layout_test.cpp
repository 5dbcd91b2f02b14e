#include "app/shell/window_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "core/log.h"

namespace nv::shell {
namespace {

// A windowing layer in memory: monitors, and per slot what the layer reports and what was asked.
class FakeScreens final : public ScreenPort {
public:
    std::vector<Monitor> screens;
    std::map<std::size_t, WindowFacts> windows;
    std::vector<std::string> calls;

    std::vector<Monitor> monitors() const override { return screens; }
    std::optional<WindowFacts> facts(std::size_t slot) const override {
        if (auto it = windows.find(slot); it != windows.end()) return it->second;
        return std::nullopt;
    }
    void set_position(std::size_t slot, std::int32_t x, std::int32_t y) override {
        calls.push_back("pos " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void set_content_size(std::size_t slot, float width, float height) override {
        calls.push_back("size " + std::to_string(slot) + " " + std::to_string(int(width)) + "x" +
                        std::to_string(int(height)));
    }
    void set_fullscreen(std::size_t slot, std::size_t monitor) override {
        calls.push_back("fullscreen " + std::to_string(slot) + " on " + std::to_string(monitor));
    }
};

Monitor right_monitor(double dpi = 144) { return {"DISPLAY2", 1920, 0, 2560, 1440, dpi}; }

WindowFacts shown_on(std::size_t monitor, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                     double scale = 1.0) {
    WindowFacts f;
    f.shown = f.native = true;
    f.minimized = false;
    f.monitor = monitor;
    f.x = x;
    f.y = y;
    f.content_width = w;
    f.content_height = h;
    f.scale = scale;
    return f;
}

settings::WindowLayout saved(std::string key, settings::MonitorKey monitor, double x, double y, double w, double h,
                             bool fullscreen = false) {
    return {std::move(key), std::move(monitor), x, y, w, h, fullscreen};
}

const settings::MonitorKey kRightKey{"DISPLAY2", 1920, 0, 2560, 1440};

TEST(LayoutCapture, RecordsOffsetsInMonitorUnitsAndSlotOrder) {
    FakeScreens port;
    port.screens = {{"DISPLAY1", 0, 0, 1920, 1080, 96.0}, right_monitor()};
    port.windows[0] = shown_on(0, 10, 20, 1200, 900);
    port.windows[12] = shown_on(1, 2220, 150, 1200, 900, 1.5);  // deck 3
    port.windows[6] = shown_on(0, -4, -2, 600, 400);            // setlist, a little off the edge
    port.windows[7] = shown_on(1, 1920, 0, 600, 500);           // chat, fullscreen
    port.windows[7].fullscreen = true;
    auto hidden = shown_on(0, 0, 0, 1, 1);
    hidden.shown = false;
    port.windows[1] = hidden;
    auto minimized = shown_on(0, 0, 0, 1, 1);
    minimized.minimized = true;
    port.windows[2] = minimized;
    auto unknown = shown_on(0, 0, 0, 1, 1);
    unknown.minimized.reset();
    port.windows[3] = unknown;
    auto no_native = shown_on(0, 0, 0, 1, 1);
    no_native.native = false;
    port.windows[4] = no_native;

    const auto out = capture_window_geometry(port);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], saved("main", {"DISPLAY1", 0, 0, 1920, 1080}, 10, 20, 1200, 900));
    EXPECT_EQ(out[1], saved("setlist", {"DISPLAY1", 0, 0, 1920, 1080}, -4, -2, 600, 400));
    EXPECT_EQ(out[2], saved("chat", kRightKey, 0, 0, 600, 500, true));
    EXPECT_EQ(out[3], saved("deck3", kRightKey, 200, 100, 800, 600));
}

TEST(LayoutCapture, UnreadableDpiCountsAsOne) {
    FakeScreens port;
    Monitor m = right_monitor();
    m.dpi.reset();
    port.screens = {m};
    port.windows[0] = shown_on(0, 2020, 50, 300, 200);
    const auto out = capture_window_geometry(port);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 100);
    EXPECT_EQ(out[0].y, 50);
}

TEST(LayoutRestore, PlacesRelativeToTheMonitorAndKeepsItThere) {
    struct Case {
        double dpi, x, y, w, h;
        std::string pos, size;
    };
    const Case cases[] = {
        {144, 200, 100, 800, 600, "2220,150", "800x600"},   // the capture example back
        {96, 200, 100, 800, 600, "2120,100", "800x600"},    // the same after the DPI changed
        {144, 2000, 0, 800, 600, "3280,0", "800x600"},      // past the right edge: room 1360
        {144, -50, -10, 800, 600, "1920,0", "800x600"},     // negative offsets: the edge
        {96, 100, 100, 3000, 600, "1920,100", "2560x600"},  // wider than all monitors: their width
        // state.json is outside input: NaN and huge values come out as numbers on the monitor.
        {96, std::nan(""), 1e300, std::nan(""), -5, "1920,1439", "1x1"},
    };
    for (const auto& c : cases) {
        FakeScreens port;
        port.screens = {right_monitor(c.dpi)};
        port.windows[7] = shown_on(0, 0, 0, 1, 1);
        place_window_on_monitor(port, 7, saved("chat", kRightKey, c.x, c.y, c.w, c.h), port.screens[0]);
        EXPECT_EQ(port.calls, (std::vector<std::string>{"pos 7 " + c.pos, "size 7 " + c.size})) << c.x;
    }
}

// Whatever state.json holds, a reopened window is at least its minimum size, within its maximum
// and the monitors' extent, and starts on a connected monitor; a window whose monitor is gone
// stays closed.
TEST(LayoutRestore, HostileGeometryComesBackUsable) {
    struct Case {
        const char* what;
        settings::MonitorKey monitor;
        double x, y, w, h;
        std::vector<std::string> calls;  // after the open
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const settings::MonitorKey gone{"DISPLAY9", 5000, 0, 1920, 1080};
    const settings::MonitorKey resized{"DISPLAY2", 1920, 0, 3840, 2160};  // same name, now smaller
    const Case cases[] = {
        {"1 x 1", kRightKey, 0, 0, 1, 1, {"pos 7 1920,0", "size 7 600x500"}},
        {"65535 x 1", kRightKey, 0, 0, 65535, 1, {"pos 7 1920,0", "size 7 4000x500"}},
        {"huge both ways", kRightKey, 0, 0, 65535, 65535, {"pos 7 1920,0", "size 7 4000x1440"}},
        {"negative", kRightKey, -30000, -2e9, 800, 600, {"pos 7 1920,0", "size 7 800x600"}},
        {"far off-screen", kRightKey, 1e9, 1e18, 800, 600, {"pos 7 3680,840", "size 7 800x600"}},
        {"not numbers", kRightKey, nan, -inf, nan, inf, {"pos 7 1920,0", "size 7 600x500"}},
        {"spans both monitors", kRightKey, 0, 0, 3000, 600, {"pos 7 1920,0", "size 7 3000x600"}},
        {"monitor resized", resized, 3000, 1500, 1200, 900, {"pos 7 3280,540", "size 7 1200x900"}},
        {"monitor gone", gone, 0, 0, 800, 600, {}},
    };
    for (const auto& c : cases) {
        FakeScreens port;
        port.screens = {{"DISPLAY1", 0, 0, 1920, 1080, 96.0}, right_monitor(96)};
        port.windows[0] = shown_on(0, 0, 0, 1200, 900);
        auto chat = shown_on(0, 0, 0, 1, 1);
        chat.minimum_width = 600;
        chat.minimum_height = 500;
        chat.maximum_width = 4000;
        port.windows[7] = chat;
        bool opened = false;
        RestoreActions actions;
        actions.open = [&](std::size_t) {
            opened = true;
            port.calls.clear();
        };
        restore_window_layouts(port, {saved("chat", c.monitor, c.x, c.y, c.w, c.h)}, actions);
        EXPECT_EQ(opened, !c.calls.empty()) << c.what;
        EXPECT_EQ(port.calls, c.calls) << c.what;
    }

    // A minimum larger than the monitor wins over the monitor's size.
    FakeScreens port;
    port.screens = {{"SMALL", 0, 0, 1024, 768, 96.0}};
    auto monitor = shown_on(0, 0, 0, 1, 1);
    monitor.minimum_width = 1280;
    monitor.minimum_height = 720;
    port.windows[1] = monitor;
    place_window_on_monitor(port, 1, saved("monitor", {"SMALL", 0, 0, 1024, 768}, 50, 50, 1, 1), port.screens[0]);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"pos 1 0,48", "size 1 1280x720"}));
}

TEST(LayoutRestore, AHugeWindowNameIsQuotedShortInTheLog) {
    log::ScopedCapture capture;
    FakeScreens port;
    port.screens = {right_monitor(96)};
    port.windows[0] = shown_on(0, 0, 0, 1, 1);
    const std::string name = "x\n" + std::string(5 << 20, 'w');
    restore_window_layouts(port, {saved(name, kRightKey, 0, 0, 10, 10), saved(name, {"GONE", 0, 0, 1, 1}, 0, 0, 1, 1)},
                           RestoreActions{});
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_LT(e.message.size(), 400u) << e.message.substr(0, 400);
        EXPECT_NE(e.message.find("x\\nwww"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find(" bytes)"), std::string::npos) << e.message;
    }
}

TEST(LayoutRestore, OpensBetweenTwoPlacementsAndDefersFullscreen) {
    FakeScreens port;
    port.screens = {{"DISPLAY1", 0, 0, 1920, 1080, 96.0}, right_monitor(96)};
    for (std::size_t slot = 0; slot < 16; ++slot) port.windows[slot] = shown_on(0, 0, 0, 1, 1);
    std::vector<std::string> opened;
    RestoreActions actions;
    actions.open = [&](std::size_t slot) { port.calls.push_back("open " + std::to_string(slot)); };
    actions.deferred_fullscreen = [&](std::size_t slot, std::size_t m) {
        port.calls.push_back("deferred " + std::to_string(slot) + " on " + std::to_string(m));
    };
    restore_window_layouts(
        port, {saved("main", kRightKey, 0, 0, 800, 600, true), saved("deck+03", kRightKey, 10, 10, 300, 200, true)},
        actions);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"pos 0 1920,0", "size 0 800x600", "fullscreen 0 on 1",
                                                    "pos 12 1930,10", "size 12 300x200", "open 12", "pos 12 1930,10",
                                                    "size 12 300x200", "deferred 12 on 1"}));
}

TEST(LayoutRestore, MissingMonitorsAndUnknownKeysAreSkippedWithTheirLines) {
    log::ScopedCapture capture;
    FakeScreens port;
    port.screens = {{"OTHER", 1920, 0, 2560, 1440, 96.0}, {"MOVED", 100, 100, 1000, 800, 96.0}};
    for (std::size_t slot = 0; slot < 16; ++slot) port.windows[slot] = shown_on(0, 0, 0, 1, 1);
    RestoreActions actions;
    std::vector<std::size_t> opened;
    actions.open = [&](std::size_t slot) { opened.push_back(slot); };
    restore_window_layouts(port,
                           {saved("chat", kRightKey, 0, 0, 10, 10),   // same rectangle, other name
                            saved("bogus", kRightKey, 0, 0, 10, 10),  // monitor first: only INFO
                            saved("deck7", {"OTHER", 1920, 0, 2560, 1440}, 0, 0, 10, 10),
                            saved("main1", {"OTHER", 1920, 0, 2560, 1440}, 0, 0, 10, 10),
                            // the saved monitor moved: placed on its new corner, clamped to its size
                            saved("cue", {"MOVED", 0, 0, 1920, 1080}, 1500, 0, 200, 100)},
                           actions);
    EXPECT_TRUE(capture.contains(log::Level::Info, "Not reopening the chat window: its display isn't connected"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Not reopening the bogus window: its display isn't connected"));
    EXPECT_FALSE(capture.contains(log::Level::Warn, "Unknown window in state.json: bogus"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "Unknown window in state.json: deck7"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "Unknown window in state.json: main1"));
    EXPECT_EQ(opened, (std::vector<std::size_t>{2}));
    EXPECT_EQ(port.calls.back(), "size 2 200x100");
    EXPECT_EQ(port.calls[port.calls.size() - 2], "pos 2 900,100");
}

TEST(LayoutRestore, NoMonitorsMeansNothingReopens) {
    FakeScreens port;
    port.windows[0] = shown_on(0, 0, 0, 1, 1);
    RestoreActions actions;
    bool opened = false;
    actions.open = [&](std::size_t) { opened = true; };
    restore_window_layouts(port, {saved("chat", kRightKey, 0, 0, 1, 1)}, actions);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(port.calls.empty());
}

TEST(LayoutKeys, DeckNumbersAreSignedDecimalsOneToSix) {
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"main", 0},
        {"actions", 9},
        {"deck1", 10},
        {"deck6", 15},
        {"deck+2", 11},
        {"deck02", 11},
        {"deck0", std::nullopt},
        {"deck7", std::nullopt},
        {"deck", std::nullopt},
        {"deckx", std::nullopt},
        {"deck-", std::nullopt},
        {"deck-1", std::nullopt},
        {"main1", std::nullopt},
        {"deck99999999999999999999", std::nullopt},
    };
    for (const auto& [key, slot] : cases) EXPECT_EQ(layout_slot(key), slot) << key;
}

}  // namespace
}  // namespace nv::shell
