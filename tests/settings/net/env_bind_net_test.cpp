#include <gtest/gtest.h>

#include "core/log.h"
#include "settings/env_overrides.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"

// NEMBRA_BIND=auto against the real interface list of a private namespace: lo is skipped, the
// veth address is taken.
TEST(EnvBindNet, AutoTakesTheVethAddress) {
    ASSERT_EQ(nv::test::add_veth("nvs0", "10.78.0.1/24"), "");
    nv::test::TempDir dir;
    auto path = dir / "settings.json";
    auto s = nv::settings::initial_settings();
    nv::settings::EnvOverrideInputs in;
    in.bind = "auto";
    nv::log::ScopedCapture log;
    auto r = nv::settings::apply_env_overrides(s, path, in);
    EXPECT_EQ(s.ip, "10.78.0.1");
    EXPECT_EQ(s.effective_receive_mode(), 1);
    EXPECT_TRUE(r.audio_output_off_for_run);
    EXPECT_TRUE(log.contains(nv::log::Level::Info, "NEMBRA_BIND=auto: listening on 10.78.0.1"));
    auto file = nv::settings::Settings::deserialize(nv::test::read_file(path));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->ip, "10.78.0.1");
    EXPECT_TRUE(file->audio_output_enabled);
}
