// A python3 peer written from the protocol reads our bytes, and we read its.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/log.h"
#include "platform/child_process.h"
#include "waveform/video_out/framing.h"
#include "waveform/video_out/reader.h"
#include "waveform/video_out/to_helper.h"

using namespace nv::waveform::video_out;

TEST(VideoOutPythonPeer, ReadsOurMessagesAndWeReadItsAnswers) {
    nv::platform::ChildOptions options;
    options.program = "/usr/bin/python3";
    options.args = {std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/waveform/video_out/helper_peer.py"};
    auto peer = nv::platform::ChildProcess::spawn(options);
    ASSERT_TRUE(peer) << peer.error().text;

    std::vector<std::byte> out;
    auto add = [&](const ToHelper& m) {
        const auto text = encode_to_helper(m);
        ASSERT_TRUE(write_framed_message(out, kTagJson, std::as_bytes(std::span(text))));
    };
    add(to_helper::ListDevices{});
    add(to_helper::Start{"decklink", "dev \xC3\xA9", "1080p60", true, false, true});
    add(to_helper::Caption{{"Title \xE2\x99\xAB", "Artist"}});
    const auto header = encode_frame_header({4, 2, static_cast<std::uint32_t>(PixelFormat::Bgra), 2.25});
    std::vector<std::byte> pixels(4 * 2 * 4);
    for (int i = 0; i < 4; ++i) pixels[static_cast<std::size_t>(i)] = static_cast<std::byte>(i + 1);
    ASSERT_TRUE(write_framed_message(out, kTagFrame, header, pixels));
    add(to_helper::Stop{});
    ASSERT_TRUE(peer->input().write_all(out));
    peer->input().close();

    nv::log::ScopedCapture logs;
    VideoOutShared shared;
    int listed = 0;
    MessageReader reader([&](std::span<std::byte> buf) -> std::expected<std::size_t, std::string> {
        auto n = peer->output().read_some(buf);
        if (!n) return std::unexpected(n.error().text);
        return *n;
    });
    EXPECT_EQ(read_helper_output(reader, shared, [&] { ++listed; }).reason, "end of stream");

    std::string peer_errors;
    std::byte buf[4096];
    while (auto n = peer->errors().read_some(buf)) {
        if (*n == 0) break;
        peer_errors.append(reinterpret_cast<const char*>(buf), *n);
    }
    EXPECT_TRUE(peer->wait().success()) << peer_errors;

    EXPECT_EQ(listed, 1);
    EXPECT_EQ(shared.backends.snapshot(),
              (std::vector<BackendInfo>{{"decklink", "14.2"}, {"aja", {}}, {"bluefish", {}}}));
    const auto devices = shared.snapshot();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, "dev \xC3\xA9");
    EXPECT_TRUE(devices[0].keying);
    EXPECT_FALSE(devices[1].keying);
    EXPECT_EQ(devices[0].modes.at(0), (Mode{"720p50", "720p 50", 1280, 720, 50, 1, false, true}));
    EXPECT_EQ(shared.status.snapshot(),
              VideoOutStatus(status::NotPlaying{"no reference \xE2\x80\x93 check the cable"}));
    EXPECT_FALSE(shared.playing.snapshot());  // Stopped, then Error
    EXPECT_TRUE(shared.ticks.try_recv());
    EXPECT_TRUE(logs.contains(nv::log::Level::Info, "video out: aja backend, driver not installed"));
    EXPECT_TRUE(logs.contains(nv::log::Level::Info, "video out: decklink backend, driver 14.2"));
    EXPECT_TRUE(logs.contains(nv::log::Level::Info, "video out: playing out 720p 50"));
}
