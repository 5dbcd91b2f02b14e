// ALSA's complaints land in our log at DEBUG, with the text its own printer would have written.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/sound_library_log.h"

namespace {

TEST(SoundLibraryLog, AlsaErrorsBecomeDebugLines) {
    nv::log::ScopedCapture logs(nv::log::Level::Debug);
    nv::platform::route_sound_library_messages_to_log();
    snd_ctl_t* ctl = nullptr;
    ASSERT_LT(snd_ctl_open(&ctl, "nv_no_such_device", 0), 0);
    bool found = false;
    for (const auto& e : logs.events())
        if (e.level == nv::log::Level::Debug && e.message.starts_with("ALSA lib ") &&
            e.message.find("nv_no_such_device") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
}

}  // namespace
