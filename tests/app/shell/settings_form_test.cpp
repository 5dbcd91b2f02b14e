#include "app/settings_form.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nv::app {
namespace {

TEST(SettingsForm, PortTexts) {
    struct Case {
        const char* text;
        std::uint16_t port;
    };
    for (const auto& c :
         {Case{" 8080", 3650}, Case{"-1", 3650}, Case{"65536", 3650}, Case{"", 3650}, Case{"+", 3650},
          Case{"++1", 3650}, Case{"8080 ", 3650}, Case{"+8080", 8080}, Case{"65535", 65535}, Case{"0", 0}}) {
        SettingsForm f;
        f.port = c.text;
        EXPECT_EQ(settings_from_ui(f).port, c.port) << '"' << c.text << '"';
    }
}

TEST(SettingsForm, DmxFieldsAreClamped) {
    // Each text lands in every field; the expected values per field: Art-Net Subnet/Universe,
    // the two channels, sACN Universe.
    struct Case {
        const char* text;
        std::uint16_t nibble;
        std::uint16_t channel;
        std::uint16_t universe;
    };
    for (const auto& c : {Case{"0", 0, 0, 1}, Case{"15", 15, 15, 15}, Case{"16", 15, 16, 16},
                          Case{"60", 15, 60, 60}, Case{"511", 15, 511, 511}, Case{"512", 15, 511, 512},
                          Case{"600", 15, 511, 600}, Case{"007", 7, 7, 7}, Case{"+5", 5, 5, 5},
                          Case{"63999", 15, 511, 63999}, Case{"64000", 15, 511, 63999},
                          Case{"65535", 15, 511, 63999}, Case{"70000", 0, 0, 1}, Case{"", 0, 0, 1},
                          Case{"abc", 0, 0, 1}, Case{"-3", 0, 0, 1}, Case{"1.5", 0, 0, 1}, Case{" 12", 0, 0, 1}}) {
        SettingsForm f;
        f.artnet_control_subnet = c.text;
        f.artnet_control_universe = c.text;
        f.artnet_control_channel = c.text;
        f.sacn_channel = c.text;
        f.sacn_universe = c.text;
        const auto s = settings_from_ui(f);
        EXPECT_EQ(s.artnet_control_subnet, c.nibble) << '"' << c.text << '"';
        EXPECT_EQ(s.artnet_control_universe, c.nibble) << '"' << c.text << '"';
        EXPECT_EQ(s.artnet_control_channel, c.channel) << '"' << c.text << '"';
        EXPECT_EQ(s.sacn_channel, c.channel) << '"' << c.text << '"';
        EXPECT_EQ(s.sacn_universe, c.universe) << '"' << c.text << '"';
    }
}

TEST(SettingsForm, NdiNumbers) {
    struct Case {
        const char* window;
        double window_seconds;
        const char* rate;
        double frame_rate;
    };
    for (const auto& c : {Case{" 2.5 ", 2.5, "", 30.0}, Case{"0", 4.0, "0", 30.0}, Case{"-3", 4.0, "25", 25.0},
                          Case{"2", 2.0, " 25 ", 25.0}, Case{"1", 1.0, "-5", 30.0},
                          Case{"inf", 4.0, "29.97", 29.97}, Case{"NaN", 4.0, "1e1", 10.0},
                          Case{"", 4.0, "Infinity", 30.0}, Case{"abc", 4.0, "nan", 30.0}}) {
        SettingsForm f;
        f.ndi_window_seconds = c.window;
        f.ndi_frame_rate = c.rate;
        const auto s = settings_from_ui(f);
        EXPECT_DOUBLE_EQ(s.ndi_window_seconds, c.window_seconds) << c.window;
        ASSERT_TRUE(s.ndi_frame_rate.has_value());
        EXPECT_DOUBLE_EQ(*s.ndi_frame_rate, c.frame_rate) << c.rate;
    }
}

TEST(SettingsForm, Choices) {
    SettingsForm f;
    f.multicast_mode = 2;
    f.monitor_resolution = 1;
    f.webviewer_mode = 300;
    f.ambrel_role = 5;
    f.mcp_mode = -1;
    f.deck_count = 256;
    f.tcnet_routing = -1;
    auto s = settings_from_ui(f);
    EXPECT_FALSE(s.multicast);
    EXPECT_EQ(s.multicast_mode, 2);
    EXPECT_EQ(s.monitor_resolution, 1080u);
    EXPECT_EQ(s.webviewer_mode, 0);
    EXPECT_EQ(s.ambrel_role, 1);
    EXPECT_EQ(s.mcp_mode, 0);
    EXPECT_EQ(s.deck_count, 4);
    EXPECT_EQ(s.tcnet_routing, 0xFFFFFFFFu);

    f.multicast_mode = 1;
    f.monitor_resolution = 0;
    f.deck_count = 6;
    s = settings_from_ui(f);
    EXPECT_TRUE(s.multicast);
    EXPECT_EQ(s.multicast_mode, 1);
    EXPECT_EQ(s.monitor_resolution, 720u);
    EXPECT_EQ(s.deck_count, 6);

    f.multicast_mode = -4;
    EXPECT_EQ(settings_from_ui(f).multicast_mode, 2);
}

TEST(SettingsForm, TextsAndAbsentValues) {
    SettingsForm f;
    f.ip = " 10.0.0.1 ";
    f.device_name = "";
    f.encryption_key = "";
    f.midi_output_device = "Out";
    f.midi_input_device = "";
    auto s = settings_from_ui(f);
    EXPECT_EQ(s.ip, " 10.0.0.1 ");
    EXPECT_EQ(s.audio_settings.device_name, std::optional<std::string>(""));
    EXPECT_FALSE(s.encryption_key.has_value());
    EXPECT_EQ(s.midi_settings.midi_output_device, std::optional<std::string>("Out"));
    EXPECT_FALSE(s.midi_settings.midi_input_devices.has_value());
    ASSERT_TRUE(s.hsv.has_value());
}

TEST(SettingsForm, UpdateKeepsStartUpOnlyKeys) {
    settings::Settings running = settings::initial_settings();
    running.stacked_layout = true;
    running.audio_output_enabled = false;
    running.midi_enable_migrated = false;
    SettingsForm f;
    f.port = "4000";
    running.update_from(settings_from_ui(f));
    EXPECT_EQ(running.port, 4000);
    EXPECT_TRUE(running.stacked_layout);
    EXPECT_FALSE(running.audio_output_enabled);
    EXPECT_FALSE(running.midi_enable_migrated);
}

}  // namespace
}  // namespace nv::app
