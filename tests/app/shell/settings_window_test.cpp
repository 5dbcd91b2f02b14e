#include "app/settings_window.h"

#include <gtest/gtest.h>

#include <future>

#include "core/log.h"
#include "network_recorder.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    nv::test::TempDir dir;
    SettingsWindowContext ctx;
    test::NetworkRecorder network;
    Fixture() {
        ctx.settings = std::make_shared<SharedSettings>();
        ctx.settings->value = settings::initial_settings();
        ctx.settings->value.stacked_layout = true;
        ctx.settings_path = dir / "settings.json";
        ctx.decks = std::make_shared<deck::SharedDeckState>();
        ctx.targets.network = &network.handle;
        ctx.targets.deck = ctx.decks.get();
    }
    settings::Settings saved() const {
        auto parsed = settings::Settings::deserialize(platform::read_file(ctx.settings_path).value_or(""));
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(settings::Settings{});
    }
    std::size_t sent_count() {
        std::size_t n = 0;
        while (network.rx.try_recv()) ++n;
        return n;
    }
};

SettingsForm form_with_port(const char* port, std::int32_t deck_count) {
    SettingsForm f;
    f.port = port;
    f.deck_count = deck_count;
    return f;
}

TEST(SettingsWindow, ApplyConvertsAppliesSavesAndClearsAHiddenLiveDeck) {
    Fixture f;
    auto bus_runtime = bus::BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    f.ctx.mediator = bus_runtime->mediator();
    std::promise<double> cleared;
    f.ctx.mediator->subscribe_numeric(msg::kEventSelectLiveDeck,
                                      [&](std::uint32_t, double value) { cleared.set_value(value); });
    f.ctx.decks->deck_count.store(6);
    f.ctx.decks->live_deck.store(6);
    int pushed = 0;
    f.ctx.push_display_options = [&](const settings::Settings& s) {
        EXPECT_EQ(s.port, 4000);
        ++pushed;
    };
    on_apply_settings(f.ctx, form_with_port("4000", 4));

    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(f.saved().port, 4000);
    EXPECT_TRUE(f.saved().stacked_layout);  // the window never changes the layout
    EXPECT_EQ(f.ctx.decks->deck_count.load(), 4);
    EXPECT_EQ(f.ctx.decks->deck_refresh_flags[5].load(), 1);
    auto first = f.network.rx.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::holds_alternative<msg::cmd::StopYrpListener>(*first));
    EXPECT_EQ(std::get<msg::cmd::StartYrpListener>(*f.network.rx.try_recv()).port, 4000);
    auto value = cleared.get_future();
    ASSERT_EQ(value.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(value.get(), 0.0);
    f.ctx.mediator->shutdown();
}

TEST(SettingsWindow, WithoutTheWindowTheSettingsInForceAreApplied) {
    Fixture f;
    f.ctx.settings->value.port = 5000;
    on_apply_settings(f.ctx, std::nullopt);
    EXPECT_EQ(f.saved().port, 5000);
    EXPECT_GT(f.sent_count(), 0u);
}

TEST(SettingsWindow, CloseSavesWithoutApplying) {
    Fixture f;
    on_settings_close(f.ctx, form_with_port("+8123", 4));
    EXPECT_EQ(f.saved().port, 8123);
    EXPECT_EQ(f.ctx.settings->value.port, 8123);
    EXPECT_EQ(f.sent_count(), 0u);
}

// Close keeps the whole form, the switches that open listeners too, and applies nothing: the
// running services stay as they are until the next Apply or start.
TEST(SettingsWindow, CloseSavesTheWholeFormAndLeavesTheServicesAsTheyRun) {
    struct Case {
        std::uint8_t in_force_mcp;
        std::int32_t form_mcp;
        bool in_force_on, form_on;
    } cases[] = {
        {0, 2, false, true},   // switched on in the form only
        {2, 1, true, false},   // switched down
        {2, 2, true, true},    // unchanged
        {1, 7, false, false},  // an unknown mode is saved as it stands
    };
    for (const auto& c : cases) {
        Fixture f;
        mcp::McpServerOptions options;
        options.tools.cuelist = std::make_shared<project::SharedCuelist>();
        options.tools.setlist = std::make_shared<project::SharedSetlist>();
        options.socket_dir = f.dir.path();
        f.ctx.mcp = std::make_shared<mcp::McpServer>(options);
        f.ctx.settings->value.mcp_mode = c.in_force_mcp;
        f.ctx.settings->value.webserver_enabled = c.in_force_on;
        f.ctx.settings->value.ambrel_enabled = c.in_force_on;
        auto form = form_with_port("3650", 4);
        form.mcp_mode = c.form_mcp;
        form.webserver_enabled = c.form_on;
        form.ambrel_enabled = c.form_on;
        form.osc_enabled = true;
        on_settings_close(f.ctx, form);
        const auto saved = f.saved();
        EXPECT_EQ(saved.mcp_mode, c.form_mcp) << int(c.form_mcp);
        EXPECT_EQ(saved.webserver_enabled, c.form_on);
        EXPECT_EQ(saved.ambrel_enabled, c.form_on);
        EXPECT_TRUE(saved.osc_enabled);
        EXPECT_EQ(f.ctx.settings->value, saved);
        EXPECT_EQ(f.sent_count(), 0u);
        EXPECT_EQ(f.ctx.mcp->mode(), mcp::McpMode::Disabled);
        EXPECT_FALSE(f.ctx.mcp->listening());
        f.ctx.mcp->stop();
    }
}

TEST(SettingsWindow, AFailedSaveIsLoggedAndTheSettingsStayInForce) {
    Fixture f;
    f.ctx.settings_path = f.dir / "missing" / "settings.json";
    log::ScopedCapture capture;
    on_apply_settings(f.ctx, form_with_port("4100", 4));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to save settings: "));
    EXPECT_EQ(f.ctx.settings->value.port, 4100);
}

}  // namespace
}  // namespace nv::app
