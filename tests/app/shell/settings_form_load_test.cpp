#include "app/settings_form_load.h"

#include <gtest/gtest.h>

#include "app/settings_page_actions.h"

namespace nv::app {
namespace {

SettingsLists lists() {
    SettingsLists l;
    l.interface_addresses = {"127.0.0.1", "10.0.0.5"};
    l.interface_labels = {"127.0.0.1 (lo)", "10.0.0.5 (eth0)"};
    l.audio_devices = {"Speakers (Pulse)", "Desk (Jack)"};
    l.midi_devices = {"Port A", "Port B"};
    set_device_lists(l, audio::DeviceRecord{{44100, 48000}, {128, 256, 512, 1024, 2048}, 8});
    return l;
}

// Only interfaces that are up and running are offered: one up without carrier (a cable out, an
// idle bridge) is left out, and a stored address on it shows as not found.
TEST(SettingsFormLoad, InterfaceListsOfferTheInterfacesThatAreUpAndRunning) {
    using platform::Ipv4Interface;
    SettingsLists l;
    set_interface_lists(l, {
                               Ipv4Interface{.name = "lo", .address = 0x7F000001, .up = true, .loopback = true,
                                             .running = true},
                               Ipv4Interface{.name = "eth0", .address = 0x0A000005, .up = true},
                               Ipv4Interface{.name = "eth1", .address = 0x0A000105, .running = true},
                               Ipv4Interface{.name = "", .address = 0xC0A80002, .up = true, .running = true},
                               Ipv4Interface{.name = "br0", .address = 0xC0A80102, .up = true, .running = true},
                               Ipv4Interface{.name = "br0", .address = 0xC0A80202, .up = true, .running = true},
                           });
    EXPECT_EQ(l.interface_addresses,
              (std::vector<std::string>{"127.0.0.1", "192.168.0.2", "192.168.1.2", "192.168.2.2"}));
    EXPECT_EQ(l.interface_labels, (std::vector<std::string>{"127.0.0.1 (lo)", "192.168.0.2", "192.168.1.2 (br0)",
                                                            "192.168.2.2 (br0)"}));
    auto s = settings::initial_settings();
    s.ip = s.tcnet_bind_address = s.artnet_bind_address = s.osc_receiver_ip = "10.0.0.5";
    const auto f = form_from_settings(s, l);
    EXPECT_EQ(f.ip_index, -1);
    EXPECT_EQ(f.tcnet_bind_address_index, -1);
    EXPECT_EQ(f.artnet_bind_address_index, -1);
    EXPECT_EQ(f.osc_receiver_ip_index, -1);
    EXPECT_EQ(f.ip, "10.0.0.5");
    EXPECT_EQ(f.tcnet_bind_address, "10.0.0.5");
}

TEST(SettingsFormLoad, StoredChoicesAndTheirPositions) {
    struct Case {
        std::uint64_t buffer;
        std::uint32_t rate;
        const char* ip;
        const char* device;
        const char* midi;
        int buffer_index, rate_index, ip_index, device_index, midi_index;
    } cases[] = {
        {2048, 48000, "10.0.0.5", "Desk (Jack)", "Port B", 4, 1, 1, 1, 1},
        {128, 44100, "127.0.0.1", "Speakers (Pulse)", "Port A", 0, 0, 0, 0, 0},
        // Not offered: shown as missing, never as another entry.
        {96, 96000, "0.0.0.0", "Gone (Asio)", "Gone", -1, -1, -1, -1, -1},
        {3000, 44100, "10.0.0.9", "", "", -1, 0, -1, -1, -1},
    };
    for (const auto& c : cases) {
        auto s = settings::initial_settings();
        s.audio_settings.buffer_size = c.buffer;
        s.audio_settings.sample_rate = c.rate;
        s.ip = c.ip;
        s.audio_settings.device_name = c.device;
        s.midi_settings.midi_output_device = c.midi;
        s.midi_settings.midi_input_devices = c.midi;
        const auto f = form_from_settings(s, lists());
        EXPECT_EQ(f.buffer_size_index, c.buffer_index) << c.buffer;
        EXPECT_EQ(f.buffer_size, std::to_string(c.buffer));
        EXPECT_EQ(f.sample_rate_index, c.rate_index) << c.rate;
        EXPECT_EQ(f.ip_index, c.ip_index) << c.ip;
        EXPECT_EQ(f.ip, c.ip);
        EXPECT_EQ(f.device_name_index, c.device_index) << c.device;
        EXPECT_EQ(f.midi_output_device_index, c.midi_index) << c.midi;
        EXPECT_EQ(f.midi_input_device_index, c.midi_index) << c.midi;
    }
}

// An address finds its entry only when written exactly as the entry: no trimming, no reading as a number.
TEST(SettingsFormLoad, InterfaceAddressesMatchTheirEntryExactly) {
    const std::pair<const char*, int> cases[] = {
        {"10.0.0.5", 1},   {"127.0.0.1", 0},        {"", -1}, {" 127.0.0.1", -1}, {"127.0.0.1 ", -1},
        {"10.0.0.05", -1}, {"127.000.000.001", -1},
    };
    for (const auto& [address, index] : cases) {
        auto s = settings::initial_settings();
        s.artnet_bind_address = s.artnet_listen_address = s.sacn_listen_address = address;
        const auto f = form_from_settings(s, lists());
        EXPECT_EQ(f.artnet_bind_address_index, index) << address;
        EXPECT_EQ(f.artnet_listen_address_index, index) << address;
        EXPECT_EQ(f.sacn_listen_address_index, index) << address;
        EXPECT_EQ(f.sacn_listen_address, address);
    }
}

TEST(SettingsFormLoad, AMissingDeviceOffersTheUsualSizesAndTwoChannels) {
    SettingsLists l;
    set_device_lists(l, std::nullopt);
    EXPECT_TRUE(l.sample_rates.empty());
    EXPECT_EQ(l.buffer_sizes, (std::vector<std::string>{"128", "256", "512", "1024", "2048"}));
    EXPECT_EQ(l.audio_channel_count, 2);
    set_device_lists(l, audio::DeviceRecord{{48000}, {}, 6});
    EXPECT_EQ(l.sample_rates, (std::vector<std::string>{"48000"}));
    EXPECT_EQ(l.buffer_sizes.size(), 5u);
    EXPECT_EQ(l.audio_channel_count, 6);
}

TEST(SettingsFormLoad, DerivedValues) {
    auto s = settings::initial_settings();
    s.monitor_resolution = 1080;
    s.deck_count = 2;
    s.multicast_mode.reset();
    s.multicast = true;
    s.ndi_frame_rate.reset();
    s.ndi_window_seconds = 4.0;
    s.hsv.reset();
    s.waveform_shader.reset();
    s.encryption_key.reset();
    auto f = form_from_settings(s, lists());
    EXPECT_EQ(f.monitor_resolution, 1);
    EXPECT_EQ(f.deck_count, 4);
    EXPECT_EQ(f.multicast_mode, 1);
    EXPECT_EQ(f.ndi_frame_rate, "30");
    EXPECT_EQ(f.ndi_window_seconds, "4");
    EXPECT_EQ(f.hsv_s, 1.0f);
    EXPECT_EQ(f.waveform_shader, 0);
    EXPECT_EQ(f.encryption_key, "");

    s.monitor_resolution = 576;
    s.deck_count = 6;
    s.multicast = false;
    s.ndi_frame_rate = 29.97;
    s.ndi_window_seconds = 2.5;
    f = form_from_settings(s, lists());
    EXPECT_EQ(f.monitor_resolution, 0);
    EXPECT_EQ(f.deck_count, 6);
    EXPECT_EQ(f.multicast_mode, 2);
    EXPECT_EQ(f.ndi_frame_rate, "29.97");
    EXPECT_EQ(f.ndi_window_seconds, "2.5");
    s.multicast_mode = 0;
    EXPECT_EQ(form_from_settings(s, lists()).multicast_mode, 0);
}

// Loading and converting back gives the settings loaded, for every key the form holds.
TEST(SettingsFormLoad, ARoundTripKeepsTheSettings) {
    auto s = settings::initial_settings();
    s.port = 4000;
    s.encryption_key = "k";
    s.hsv = settings::Hsv{0.5f, 0.25f, 0.75f};
    s.waveform_shader = 5;
    s.multicast_mode = 1;
    s.multicast = true;
    s.audio_settings.routing = {3, 1};
    s.audio_settings.device_name = "Desk (Jack)";
    s.midi_settings.midi_output_device = "Port A";
    s.ndi_frame_rate = 25.0;
    s.sacn_universe = 7;
    s.midi_enable_migrated = true;
    s.audio_output_enabled = true;
    s.stacked_layout = false;
    auto back = settings_from_ui(form_from_settings(s, lists()));
    EXPECT_EQ(back, s);
}

namespace vo = waveform::video_out;

vo::Mode mode(const char* id, std::uint32_t height) { return vo::Mode{id, id, height * 16 / 9, height}; }

std::vector<vo::Device> cards() {
    return {{"dl", "card1", "Card 1", {mode("720p50", 720), mode("1080i50", 1080), mode("1080p25", 1080)}, true},
            {"dl", "card2", "Card 2", {mode("720p60", 720)}, false}};
}

TEST(SettingsPageActions, VideoOutChoices) {
    SettingsForm f;
    f.monitor_resolution = 1;
    f.video_out_key = true;
    // Card 2 cannot key: keying cleared; it has no 1080 mode: "".
    auto chosen = video_out_device_chosen(f, cards(), 1);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->video_out_device, "card2");
    EXPECT_FALSE(chosen->video_out_key);
    EXPECT_EQ(chosen->video_out_mode, "");
    // Card 1 can key: the switch is left as it was, never set; the first 1080 mode is taken.
    chosen = video_out_device_chosen(*chosen, cards(), 0);
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->video_out_key);
    EXPECT_EQ(chosen->video_out_mode, "1080i50");
    // A row past the end changes nothing; -1 is the first row.
    EXPECT_FALSE(video_out_device_chosen(f, cards(), 2));
    EXPECT_EQ(video_out_device_chosen(f, cards(), -1)->video_out_device, "card1");

    auto moded = video_out_mode_chosen(*chosen, cards(), 1);
    ASSERT_TRUE(moded);
    EXPECT_EQ(moded->video_out_mode, "1080p25");
    EXPECT_EQ(video_out_mode_chosen(*chosen, cards(), -1)->video_out_mode, "1080i50");
    EXPECT_FALSE(video_out_mode_chosen(*chosen, cards(), 2));
    // A device not in the list: the first card's modes.
    SettingsForm unknown = f;
    unknown.video_out_device.clear();
    EXPECT_EQ(video_out_mode_chosen(unknown, cards(), 0)->video_out_mode, "1080i50");

    moded->monitor_resolution = 0;
    auto rechecked = video_out_mode_recheck(*moded, cards());
    ASSERT_TRUE(rechecked);
    EXPECT_EQ(rechecked->video_out_mode, "720p50");
    EXPECT_FALSE(video_out_mode_recheck(f, {}));
}

TEST(SettingsPageActions, RegenerateRestartsOnlyARunningRelay) {
    for (bool running : {false, true}) {
        std::vector<msg::NetworkCommand> sent;
        std::string stored;
        RoomCodePorts p;
        p.make_code = [] { return std::string("12345678"); };
        p.store_code = [&](const std::string& c) { stored = c; };
        p.relay_running = [running] { return running; };
        p.send = [&](msg::NetworkCommand c) { sent.push_back(std::move(c)); };
        EXPECT_EQ(regenerate_room_code(p), "12345678");
        EXPECT_EQ(stored, "12345678");
        if (!running) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_TRUE(std::holds_alternative<msg::cmd::StopAmbrel>(sent[0]));
            EXPECT_EQ(std::get<msg::cmd::StartAmbrel>(sent[1]).regenerate, false);
        }
    }
}

TEST(SettingsPageActions, UpdateOutcomes) {
    using Kind = UpdateCheckResult::Kind;
    EXPECT_EQ(update_status_text({Kind::NotConfigured, "", ""}), "No update feed is configured");
    EXPECT_EQ(update_status_text({Kind::UpToDate, "4.3.15", ""}), "Version 4.3.15 is the newest");
    EXPECT_EQ(update_status_text({Kind::UpdateAvailable, "4.4.0", ""}), "Version 4.4.0 is available");
    EXPECT_EQ(update_status_text({Kind::Failed, "", "timed out"}), "Update check failed: timed out");
}

}  // namespace
}  // namespace nv::app
