// The Video page's rows and texts.
#include "waveform/video_out/page.h"

#include <gtest/gtest.h>

using namespace nv::waveform::video_out;

namespace {

Mode mode(const char* id, std::uint32_t height) {
    return Mode{id, std::string(id) + " name", 0, height, 50, 1, false, false};
}

const Device kDuo{
    "decklink", "0", "DeckLink Duo", {mode("720p50", 720), mode("1080p50", 1080), mode("1080p25", 1080)}, true};
const Device kIo{"aja", "io", "Io 4K", {mode("720p60", 720)}, false};
const std::vector<BackendInfo> kWithDriver{{"decklink", "14.2"}, {"aja", {}}};

}  // namespace

TEST(VideoOutPage, DeviceRows) {
    auto matched = video_out_device_rows({kDuo, kIo}, "aja", "io");
    EXPECT_EQ(matched.names, (std::vector<std::string>{"DeckLink Duo", "Io 4K"}));
    EXPECT_EQ(matched.selected, 1);

    auto other_backend = video_out_device_rows({kDuo, kIo}, "aja", "0");  // id alone is not enough
    EXPECT_EQ(other_backend.names, (std::vector<std::string>{"0 (not connected)", "DeckLink Duo", "Io 4K"}));
    EXPECT_EQ(other_backend.selected, 0);
    EXPECT_TRUE(std::holds_alternative<NotConnected>(other_backend.entries[0]));

    auto none = video_out_device_rows({kDuo, kIo}, "", "");
    EXPECT_EQ(none.selected, -1);
    EXPECT_EQ(none.names.size(), 2u);
}

TEST(VideoOutPage, ModesByResolution) {
    EXPECT_EQ(filter_modes_by_resolution(kDuo.modes, 1), (std::vector<Mode>{kDuo.modes[1], kDuo.modes[2]}));
    EXPECT_EQ(filter_modes_by_resolution(kDuo.modes, 0), (std::vector<Mode>{kDuo.modes[0]}));
    EXPECT_EQ(filter_modes_by_resolution(kDuo.modes, 2), (std::vector<Mode>{kDuo.modes[0]}));
    EXPECT_TRUE(filter_modes_by_resolution(kIo.modes, 1).empty());
}

TEST(VideoOutPage, ViewOfTheSection) {
    struct Case {
        const char* what;
        VideoPageForm form;
        std::vector<Device> devices;
        VideoPageView view;
    } cases[] = {
        {"configured device not connected",
         {true, "decklink", "7", "1080p50", 1},
         {kIo},
         {{"7 (not connected)", "Io 4K"}, 0, {"1080p50"}, 0, false, "Off"}},
        {"nothing configured: first device's modes",
         {true, "", "", "", 1},
         {kDuo, kIo},
         {{"DeckLink Duo", "Io 4K"}, -1, {"1080p50 name", "1080p25 name"}, -1, true, "Off"}},
        {"selected device and mode",
         {true, "decklink", "0", "1080p25", 1},
         {kDuo, kIo},
         {{"DeckLink Duo", "Io 4K"}, 0, {"1080p50 name", "1080p25 name"}, 1, true, "Off"}},
        {"all modes 720 lines, 1080p chosen",
         {true, "aja", "io", "720p60", 1},
         {kDuo, kIo},
         {{"DeckLink Duo", "Io 4K"}, 1, {}, -1, false, "Off"}},
        {"no devices, a mode configured",
         {false, "", "", "1080p50", 0},
         {},
         {{}, -1, {"1080p50"}, 0, false, "No capture card with a video output found."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(video_page_view(c.form, c.devices, kWithDriver, status::Off{}), c.view) << c.what;
}

TEST(VideoOutPage, StatusLine) {
    const VideoPageForm on{true, "decklink", "0", "1080p50", 1};
    const VideoPageForm off{false, "decklink", "0", "1080p50", 1};
    const std::vector<BackendInfo> none_installed{{"decklink", {}}, {"aja", {}}, {"bluefish", {}}, {"deltacast", {}}};
    struct Case {
        VideoPageForm form;
        std::vector<BackendInfo> backends;
        std::vector<Device> devices;
        VideoOutStatus status;
        std::string line;
    } cases[] = {
        {on, {}, {kDuo}, status::Playing{kDuo.modes[1]}, "Looking for capture cards\u2026"},
        {on,
         {},
         {},
         status::NotPlaying{"can't start /x: No such file or directory"},
         "Not playing out: can't start /x: No such file or directory"},
        {on,
         none_installed,
         {kDuo},
         status::Off{},
         "No capture card driver found (Blackmagic Desktop Video 14 or later, AJA's, Bluefish444's or DELTACAST "
         "VideoMaster)."},
        {on, {{"aja", {}}}, {}, status::Off{}, "No capture card driver found (AJA's)."},
        {on, {{"aja", {}}, {"magewell", {}}}, {}, status::Off{}, "No capture card driver found (AJA's or magewell)."},
        {on, kWithDriver, {}, status::Off{}, "No capture card with a video output found."},
        {off, kWithDriver, {kDuo}, status::Playing{kDuo.modes[1]}, "Off."},
        {on, kWithDriver, {kDuo}, status::Off{}, "Off"},
        {on, kWithDriver, {kDuo}, status::Starting{}, "Starting\u2026"},
        {on, kWithDriver, {kDuo}, status::Playing{kDuo.modes[1]}, "Playing out 1080p50 name"},
        {on, kWithDriver, {kDuo}, status::NotPlaying{"no signal"}, "Not playing out: no signal"},
        {on,
         kWithDriver,
         {kDuo},
         status::Restarting{"the output helper exited"},
         "the output helper exited; restarting\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(video_out_status_line(c.form, c.backends, c.devices, c.status), c.line);
}

TEST(VideoOutPage, RefreshReadsTheFormAndTheSharedState) {
    struct FakePage : VideoPage {
        VideoPageForm values{true, "aja", "io", "720p60", 0};
        std::vector<VideoPageView> shown;
        VideoPageForm form() const override { return values; }
        void show(const VideoPageView& view) override { shown.push_back(view); }
    } page;
    VideoOutShared shared;
    shared.devices.set({kDuo, kIo});
    shared.backends.set(kWithDriver);
    shared.set_status(status::Starting{});
    video_out_status_text(page, shared);
    ASSERT_EQ(page.shown.size(), 1u);
    EXPECT_EQ(page.shown[0],
              (VideoPageView{{"DeckLink Duo", "Io 4K"}, 1, {"720p60 name"}, 0, false, "Starting\u2026"}));
}
