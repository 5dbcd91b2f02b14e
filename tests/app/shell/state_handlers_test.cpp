#include "app/state_handlers.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

struct Fixture {
    nv::test::TempDir dir;
    StateHandlerContext ctx;
    DeckSourceView view;
    std::vector<std::size_t> changed;
    Fixture() {
        ctx.decks = std::make_shared<deck::SharedDeckState>();
        ctx.state = std::make_shared<SharedState>();
        ctx.settings = std::make_shared<SharedSettings>();
        ctx.settings->value = settings::initial_settings();
        ctx.settings_path = dir / "settings.json";
        view.offered = {"Local", "192.168.1.10", "10.0.0.1"};
        view.selection.assign(6, 0);
        view.selection_changed = [this](std::size_t i) { changed.push_back(i); };
        ctx.view = &view;
    }
    // What the state saver writes.
    settings::PersistentState saved() const {
        std::lock_guard lock(ctx.state->mutex);
        return ctx.state->value;
    }
};

TEST(StateHandlers, SourceTextParsing) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    for (const auto& c :
         {Case{"Local", settings::kLocalSource}, Case{"127.0.0.2", 0x7F000002u}, Case{"192.168.1.10", 0xC0A8010Au},
          Case{"0.0.0.0", 0u}, Case{"255.255.255.255", 0xFFFFFFFFu}, Case{"192.168.01.10", {}}, Case{"256.1.1.1", {}},
          Case{"1.2.3", {}}, Case{" 1.2.3.4", {}}, Case{"1.2.3.4 ", {}}, Case{"1.2.3.4.", {}}, Case{"1..3.4", {}},
          Case{"local", {}}, Case{"", {}}, Case{"1.2.3.4444", {}}, Case{"100.100.100.1000", {}}}) {
        const auto parsed = parse_source_text(c.text);
        if (c.value) {
            EXPECT_EQ(parsed.value_or(1), *c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error(), "invalid IPv4 address syntax");
        }
    }
    // An embedded NUL must not end the text early.
    EXPECT_FALSE(parse_source_text(std::string_view("1.2.3.4\0x", 9)).has_value());
}

TEST(StateHandlers, DeckSourceIsStoredAndSelected) {
    Fixture f;
    on_deck_filter_changed(f.ctx, 2, "Local");
    EXPECT_EQ(f.ctx.decks->deck_records[1].pair.load().sender, settings::kLocalSource);
    EXPECT_EQ(f.saved().sources[1], settings::kLocalSource);
    EXPECT_EQ(f.view.selection[1], 0);

    on_deck_filter_changed(f.ctx, 5, "192.168.1.10");
    EXPECT_EQ(f.saved().extra_sources[0], 0xC0A8010Au);
    EXPECT_EQ(f.view.selection[4], 1);

    on_deck_filter_changed(f.ctx, 6, "172.16.0.9");  // not offered
    EXPECT_EQ(f.saved().extra_sources[1], 0xAC100009u);
    EXPECT_EQ(f.view.selection[5], -1);
    EXPECT_EQ(f.changed, (std::vector<std::size_t>{1, 4, 5}));
}

TEST(StateHandlers, BadSourceOrDeckChangesNothing) {
    Fixture f;
    log::ScopedCapture capture;
    on_deck_filter_changed(f.ctx, 1, "192.168.01.10");
    EXPECT_TRUE(
        capture.contains(log::Level::Error, "Invalid IP address entered for deck filter: invalid IPv4 address syntax"));
    on_mixer_filter_changed(f.ctx, "1.2.3.4.5.6.7.8.9");
    EXPECT_TRUE(capture.contains(log::Level::Error,
                                 "Invalid IP address entered for mixer filter: invalid IPv4 address syntax"));
    const auto errors = capture.events().size();
    on_deck_filter_changed(f.ctx, 0, "1.2.3.4");
    on_deck_filter_changed(f.ctx, 7, "1.2.3.4");
    EXPECT_EQ(capture.events().size(), errors);
    EXPECT_EQ(f.saved(), settings::PersistentState{});
    EXPECT_TRUE(f.changed.empty());
}

TEST(StateHandlers, MixerValues) {
    Fixture f;
    on_mixer_filter_changed(f.ctx, "10.0.0.1");
    EXPECT_EQ(f.ctx.decks->mixer_source_id.load(), 0x0A000001u);
    EXPECT_EQ(f.saved().mixer_source, 0x0A000001u);
    for (const auto& [chosen, stored] : {std::pair{3, 3}, {255, 255}, {300, 0}, {-1, 0}}) {
        on_mixer_assignment_changed(f.ctx, 0, chosen);
        EXPECT_EQ(f.saved().mixer_assignment, stored) << chosen;
    }
}

TEST(StateHandlers, LayoutIsSavedAndAFailedSaveIsLogged) {
    Fixture f;
    on_layout_changed(f.ctx, true);
    auto saved = settings::Settings::deserialize(platform::read_file(f.ctx.settings_path).value_or(""));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->stacked_layout);

    f.ctx.settings_path = f.dir / "missing" / "settings.json";
    log::ScopedCapture capture;
    on_layout_changed(f.ctx, false);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to save layout setting: "));
    EXPECT_FALSE(f.ctx.settings->value.stacked_layout);
}

}  // namespace
}  // namespace nv::app
