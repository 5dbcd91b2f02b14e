// The Settings window wired as the program wires it, offscreen: the form as QML holds it, the
// opening that loads it, Apply that shows what now runs, and the close that saves.
#include "app/shell/windows/settings_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSValue>
#include <variant>

#include "app/shell/settings_form_variant.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"
#include "waveform/video_out/shared_state.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

TEST(SettingsFormVariant, EveryKindOfFieldGoesThereAndBack) {
    app::SettingsForm f;
    f.port = "4000";
    f.ip_index = 3;
    f.device_name_index = -1;
    f.hsv_h = 0.25f;
    f.metronome_offset_ms = -12.5f;
    f.fuzzy_matching = true;
    f.fps = settings::FrameRate::FrameRate29;
    f.routing = {5, 0, 3};
    f.midi_input_device = "In";
    const auto m = form_to_variant(f);
    EXPECT_EQ(m.size(), 95);
    EXPECT_EQ(m.value("fps").toInt(), 2);
    EXPECT_EQ(form_from_variant(m), f);
    // Keys missing or of another type keep their defaults; an unknown frame rate too.
    QVariantMap odd = m;
    odd.remove("port");
    odd.insert("fps", 9);
    odd.insert("routing", "not a list");
    const auto back = form_from_variant(odd);
    EXPECT_EQ(back.port, app::SettingsForm{}.port);
    EXPECT_EQ(back.fps, app::SettingsForm{}.fps);
    EXPECT_TRUE(back.routing.empty());
    EXPECT_EQ(back.hsv_h, 0.25f);
}

class SettingsWindowWiring : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        auto s = std::make_shared<SettingsWindowSources>();
        s->links.settings = std::make_shared<app::SharedSettings>();
        s->links.settings->value = settings::initial_settings();
        s->links.settings->value.ip = "10.0.0.5";
        s->links.settings->value.webserver_enabled = true;
        s->interfaces = [] {
            using platform::Ipv4Interface;
            return std::vector<Ipv4Interface>{
                Ipv4Interface{.name = "lo", .address = 0x7F000001, .up = true, .loopback = true, .running = true},
                Ipv4Interface{.name = "eth0", .address = 0x0A000005, .up = true, .running = true}};
        };
        s->open_url = [this](const std::string& url) { opened.push_back(url); };
        s->links.video_out_command = [this](waveform::video_out::VideoOutCommand c) {
            video_commands.push_back(std::move(c));
            return closed_channel ? false : true;
        };
        sources = s;
        context = std::make_shared<app::SettingsWindowContext>();
        context->settings = s->links.settings;
        context->settings_path = dir / "settings.json";
        window = set->window(WindowId::Settings);
        wire_settings_window(*set, context, sources);
    }
    app::SettingsForm form() { return settings_window_form(window).value(); }
    void set_form(const app::SettingsForm& f) { window->setProperty("form", form_to_variant(f)); }
    bool modified() { return window->property("modified").toBool(); }

    nv::test::TempDir dir;
    std::shared_ptr<SettingsWindowSources> sources;
    std::shared_ptr<app::SettingsWindowContext> context;
    QQuickWindow* window = nullptr;
    std::vector<std::string> opened;
    std::vector<waveform::video_out::VideoOutCommand> video_commands;
    bool closed_channel = false;
};

TEST_F(SettingsWindowWiring, OpensOnTheSettingsInForceAndAnEditMakesApplyPulse) {
    settings_window_loader(*set, sources)();
    QCoreApplication::processEvents();
    auto f = form();
    EXPECT_EQ(f.port, "3650");
    EXPECT_EQ(f.ip, "10.0.0.5");
    EXPECT_EQ(f.ip_index, 1);
    EXPECT_EQ(window->property("interface_labels").toStringList(),
              (QStringList{"127.0.0.1 (lo)", "10.0.0.5 (eth0)"}));
    EXPECT_EQ(window->property("buffer_sizes").toStringList().size(), 5);
    EXPECT_EQ(window->property("audio_channel_count").toInt(), 2);
    EXPECT_FALSE(modified());
    f.port = "4000";
    set_form(f);
    QCoreApplication::processEvents();
    EXPECT_TRUE(modified());
}

TEST_F(SettingsWindowWiring, ApplyTakesTheFormAndShowsWhatRunsWithoutPulsing) {
    settings_window_loader(*set, sources)();
    QCoreApplication::processEvents();
    auto f = form();
    f.port = "abc";
    f.osc_enabled = true;
    set_form(f);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QMetaObject::invokeMethod(window->findChild<QObject*>("apply"), "clicked"));
    QCoreApplication::processEvents();
    EXPECT_EQ(context->settings->value.port, 3650);
    EXPECT_TRUE(context->settings->value.osc_enabled);
    EXPECT_EQ(form().port, "3650");
    EXPECT_TRUE(form().osc_enabled);
    EXPECT_FALSE(modified());
    auto saved = settings::Settings::deserialize(platform::read_file(dir / "settings.json").value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->osc_enabled);
}

TEST_F(SettingsWindowWiring, CloseSavesAndHidesWithoutApplying) {
    settings_window_loader(*set, sources)();
    window->show();
    QCoreApplication::processEvents();
    auto f = form();
    f.osc_enabled = true;
    f.webserver_enabled = false;
    set_form(f);
    QCoreApplication::processEvents();
    window->close();
    EXPECT_FALSE(window->isVisible());
    auto saved = settings::Settings::deserialize(platform::read_file(dir / "settings.json").value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->osc_enabled);
    EXPECT_FALSE(saved->webserver_enabled);
    // Apply still pulses on reopening while the edit was not applied.
    EXPECT_TRUE(modified());
}

TEST_F(SettingsWindowWiring, LinksOpenThroughTheQueue) {
    emit set->bridge(WindowId::Settings)->open_url("https://example.invalid/help");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/help"}));
}

TEST_F(SettingsWindowWiring, RefreshAsksTheHelperForItsDevicesAndAClosedChannelIsIgnored) {
    settings_window_loader(*set, sources)();
    QCoreApplication::processEvents();
    const auto before_form = form();
    video_commands.clear();
    for (const bool closed : {false, true}) {
        closed_channel = closed;
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "refresh_video_devices"));
    }
    ASSERT_EQ(video_commands.size(), 2u);
    for (const auto& c : video_commands)
        EXPECT_TRUE(std::holds_alternative<waveform::video_out::command::ListDevices>(c));
    EXPECT_EQ(form(), before_form);
}

}  // namespace
}  // namespace nv::shell
