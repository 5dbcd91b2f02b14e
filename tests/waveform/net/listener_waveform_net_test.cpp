// A waveform and beatgrid that an independent sender (python3-msgpack) sends to the YRP listener
// become the cache files the renderer loads: header, line vertices, colours and ticks as sent.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "async/channel.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"
#include "waveform/bank.h"
#include "yrp/listener.h"

namespace nv::waveform {
namespace {

using namespace std::chrono_literals;
namespace ev = msg::yrp_event;

constexpr std::uint16_t kPort = 37661;
constexpr int kPeaks = 3000;
const std::string kKey = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

std::string peer_script() {
    const char* src = std::getenv("NV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/waveform/net/waveform_peer.py";
}

TEST(WaveformFromListener, SentTrackLoadsAsSent) {
    nv::test::TempDir config;
    auto [tx, rx] = core::make_channel<msg::YrpEvent>();
    yrp::YrpListenerContext context;
    context.events = std::move(tx);
    context.config_dir = [dir = config.path()] { return std::optional(dir); };
    context.subnet = std::make_shared<yrp::ListenSubnet>();
    const auto subnet = context.subnet;
    boost::asio::io_context io;
    std::stop_source stop;
    std::atomic<bool> ended{false};
    boost::asio::co_spawn(
        io, yrp::yrp_listener(msg::cmd::StartYrpListener{"", kPort, false, 0}, stop.get_token(), std::move(context)),
        [&](std::exception_ptr, async::ServiceResult) { ended = true; });
    std::thread runner([&] { io.run(); });
    ASSERT_TRUE(nv::test::eventually([&] { return subnet->get().has_value() || ended.load(); }));

    ASSERT_EQ(nv::test::run_command("/usr/bin/python3 '" + peer_script() + "' send " + kKey + " " +
                                    std::to_string(kPort) + " " + std::to_string(kPeaks)),
              0);
    bool wave = false, grid = false;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!(wave && grid) && std::chrono::steady_clock::now() < until)
        if (auto e = rx.recv_timeout(20ms)) {
            wave |= e->kind == msg::YrpEventKind(ev::WaveformReady{kKey});
            grid |= e->kind == msg::YrpEventKind(ev::BeatgridReady{kKey});
        }
    stop.request_stop();
    io.stop();
    runner.join();
    ASSERT_TRUE(wave && grid);

    WaveformRenderers bank{[&] { return std::optional(config.path()); }};
    bank.create_renderer(0);
    ASSERT_FALSE(bank.load_waveform(0, kKey));
    bank.with_renderer(0, [](WaveformRenderer& r) {
        ASSERT_TRUE(r.track);
        EXPECT_EQ(r.header, (PeakFileHeader{0xC0FFEE, 2, 150, 1, 7, kPeaks}));
        const auto& level = r.track->peaks();
        EXPECT_EQ(level.vertices.size(), 6u * (kPeaks - 1) + 2);
        for (int j : {0, 1, 89, 90, kPeaks - 1}) {
            const int a = 10 + j % 90;
            EXPECT_EQ(level.pairs[j], (PeakPair{static_cast<std::int8_t>(-a), static_cast<std::int8_t>(a - 1)}));
            EXPECT_EQ(level.colours[j],
                      (Rgba8{static_cast<std::uint8_t>(j % 256), static_cast<std::uint8_t>(255 - j % 256), 128, 255}));
        }
        // 3000 peaks at 150 a second: 20 s; a terminal marker at 0.25 s, then a beat every 0.5 s.
        EXPECT_EQ(r.beat_markers.size(), 1u);
        ASSERT_TRUE(r.ticks);
        EXPECT_EQ(r.ticks->beat_vertex_count, 12u * 39);
        EXPECT_EQ(r.ticks->vertices[0].colour, kTerminalColour);
        EXPECT_FLOAT_EQ(r.ticks->min_beat_spacing, 75.0f);
    });
}

}  // namespace
}  // namespace nv::waveform
