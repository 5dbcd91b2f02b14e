#include "settings/env_overrides.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using nv::log::Level;
using nv::platform::Ipv4Interface;
using nv::settings::EnvOverrideInputs;
using nv::settings::Settings;

namespace {

Ipv4Interface iface(const char* name, std::uint32_t address, bool up = true) {
    return Ipv4Interface{name, address, 0xFFFFFF00u, 0, up, (address >> 24) == 127, true};
}

EnvOverrideInputs inputs(std::optional<std::string> bind, std::optional<std::string> layout,
                         std::vector<Ipv4Interface> list = {}) {
    EnvOverrideInputs in;
    in.bind = std::move(bind);
    in.layout = std::move(layout);
    in.list_interfaces = [list] { return std::expected<std::vector<Ipv4Interface>, std::string>(list); };
    return in;
}

Settings saved(const fs::path& path) {
    auto s = Settings::deserialize(nv::test::read_file(path));
    EXPECT_TRUE(s) << s.error().text();
    return s ? *s : Settings{};
}

}  // namespace

TEST(EnvOverrides, AutoPicksTheFirstRoutableAddressAndSavesAllButAudioOff) {
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    Settings s = nv::settings::initial_settings();
    nv::log::ScopedCapture log;
    auto r = nv::settings::apply_env_overrides(s, path,
                                               inputs("auto", std::nullopt,
                                                      {iface("lo", 0x7F000001), iface("down0", 0x0A000001, false),
                                                       iface("eth0", 0xA9FE0304), iface("eth1", 0xC0A80114)}));
    EXPECT_EQ(s.ip, "192.168.1.20");
    EXPECT_EQ(s.multicast_mode, 1);
    EXPECT_TRUE(s.multicast);
    EXPECT_TRUE(r.audio_output_off_for_run);
    EXPECT_TRUE(s.audio_output_enabled);
    EXPECT_TRUE(log.contains(Level::Info, "NEMBRA_BIND=auto: listening on 192.168.1.20"));
    Settings file = saved(path);
    EXPECT_EQ(file.ip, "192.168.1.20");
    EXPECT_EQ(file.multicast_mode, 1);
    EXPECT_TRUE(file.audio_output_enabled);
}

TEST(EnvOverrides, AutoWithoutRoutableAddressKeepsIpButSavesTheMode) {
    for (bool enumeration_fails : {false, true}) {
        nv::test::TempDir dir;
        fs::path path = dir / "settings.json";
        Settings s = nv::settings::initial_settings();
        auto in = inputs("auto", std::nullopt, {iface("lo", 0x7F000001), iface("eth0", 0xA9FE0001)});
        if (enumeration_fails)
            in.list_interfaces = [] {
                return std::expected<std::vector<Ipv4Interface>, std::string>(std::unexpected("no"));
            };
        nv::log::ScopedCapture log;
        nv::settings::apply_env_overrides(s, path, in);
        EXPECT_EQ(s.ip, "127.0.0.1");
        EXPECT_TRUE(log.contains(Level::Warn, "NEMBRA_BIND=auto: no routable interface up yet, keeping 127.0.0.1"));
        EXPECT_EQ(saved(path).multicast_mode, 1);
    }
}

TEST(EnvOverrides, NothingIsLoggedOrSavedWhenAlreadyInPlace) {
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    Settings s = nv::settings::initial_settings();
    s.multicast_mode = 1;
    s.ip = "10.1.2.3";
    nv::log::ScopedCapture log;
    auto r = nv::settings::apply_env_overrides(s, path, inputs("auto", "grid", {iface("eth0", 0x0A010203)}));
    EXPECT_TRUE(r.audio_output_off_for_run);  // audio off is for the run, never a reason to save
    nv::settings::apply_env_overrides(s, path, inputs("10.1.2.3", std::nullopt));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(log.events().empty());
}

TEST(EnvOverrides, OtherBindValuesAreTakenVerbatim) {
    struct Case {
        const char* value;
        const char* log_line;
    };
    for (auto c :
         {Case{"Auto", "NEMBRA_BIND=Auto: listening on Auto"}, Case{" auto", "NEMBRA_BIND= auto: listening on  auto"},
          Case{"", "NEMBRA_BIND=: listening on "}, Case{"10.9.9.9", "NEMBRA_BIND=10.9.9.9: listening on 10.9.9.9"}}) {
        nv::test::TempDir dir;
        fs::path path = dir / "settings.json";
        Settings s = nv::settings::initial_settings();
        nv::log::ScopedCapture log;
        auto r = nv::settings::apply_env_overrides(s, path, inputs(c.value, std::nullopt));
        EXPECT_EQ(s.ip, c.value);
        EXPECT_EQ(s.multicast_mode, 2);
        EXPECT_FALSE(r.audio_output_off_for_run);
        EXPECT_TRUE(log.contains(Level::Info, c.log_line)) << c.value;
        EXPECT_EQ(saved(path).ip, c.value);
    }
}

TEST(EnvOverrides, LayoutSwitchesOnlyOnExactWords) {
    nv::test::TempDir dir;
    fs::path path = dir / "settings.json";
    Settings s = nv::settings::initial_settings();
    nv::log::ScopedCapture log;
    nv::settings::apply_env_overrides(s, path, inputs(std::nullopt, "grid"));
    nv::settings::apply_env_overrides(s, path, inputs(std::nullopt, "Stacked"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(s.stacked_layout);
    EXPECT_TRUE(log.contains(Level::Warn, "NEMBRA_LAYOUT=Stacked: expected 'stacked' or 'grid'"));
    nv::settings::apply_env_overrides(s, path, inputs("10.0.0.7", "stacked"));
    EXPECT_TRUE(s.stacked_layout);
    Settings file = saved(path);
    EXPECT_TRUE(file.stacked_layout);
    EXPECT_EQ(file.ip, "10.0.0.7");
}

TEST(EnvOverrides, FailedSaveIsLoggedAndTheRecordKeepsTheChange) {
    nv::test::TempDir dir;
    Settings s = nv::settings::initial_settings();
    nv::log::ScopedCapture log;
    nv::settings::apply_env_overrides(s, dir / "missing" / "settings.json", inputs("10.0.0.8", "stacked"));
    EXPECT_EQ(s.ip, "10.0.0.8");
    EXPECT_TRUE(s.stacked_layout);
    EXPECT_TRUE(log.contains(Level::Error, "Failed to save settings after NEMBRA_BIND: "));
    EXPECT_TRUE(log.contains(Level::Error, "Failed to save settings after NEMBRA_LAYOUT: "));
}
