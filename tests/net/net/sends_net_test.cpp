// UDP, OSC and grandMA3 datagrams as they leave the send socket.
#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/log.h"
#include "net/net/harness.h"
#include "net/osc_encode.h"
#include "net/osc_output.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"

namespace nv::net::test {
namespace {

std::vector<std::uint8_t> osc(std::string address, std::vector<msg::OscArgument> args) {
    return encode_osc(msg::OscMessage{std::move(address), std::move(args)});
}

bool wait_log(log::ScopedCapture& c, log::Level level, const std::string& text) {
    return nv::test::eventually([&] { return c.contains(level, text); }, 2s);
}

TEST(Sends, SendUdpGoesToHostOrGroupAndReportsBadTargets) {
    log::ScopedCapture capture;
    UdpSink sink;
    Harness h;
    h.send(msg::cmd::SendUdp{"127.0.0.1", sink.port(), std::nullopt, {3, 42}});
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{3, 42}));
    // The group wins over the host text.
    h.send(msg::cmd::SendUdp{"", sink.port(), "127.0.0.1", {7}});
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{7}));
    // An IPv6 target goes out from the IPv6 send socket, and IPv4 still works after it.
    UdpSink sink6("::1");
    h.send(msg::cmd::SendUdp{"[::1]", sink6.port(), std::nullopt, {6}});
    EXPECT_EQ(sink6.receive(), (std::vector<std::uint8_t>{6}));
    h.send(msg::cmd::SendUdp{"[::1]", sink6.port(), std::nullopt, {6, 6}});
    h.send(msg::cmd::SendUdp{"127.0.0.1", sink.port(), std::nullopt, {4}});
    EXPECT_EQ(sink6.receive(), (std::vector<std::uint8_t>{6, 6}));
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{4}));

    h.send(msg::cmd::SendUdp{"localhost", sink.port(), std::nullopt, {1}});
    h.send(msg::cmd::SendUdp{"", sink.port(), "not-a-group", {1}});
    h.send(msg::cmd::SendUdp{"::1", sink6.port(), std::nullopt, {1}});  // IPv6 needs brackets
    EXPECT_TRUE(
        wait_log(capture, log::Level::Error, "Invalid UDP target address localhost: invalid socket address syntax"));
    EXPECT_TRUE(
        wait_log(capture, log::Level::Error, "Invalid multicast address not-a-group: invalid socket address syntax"));
    EXPECT_TRUE(wait_log(capture, log::Level::Error, "Invalid UDP target address ::1: invalid socket address syntax"));
    EXPECT_TRUE(sink.receive(100ms).empty());
    EXPECT_TRUE(sink6.receive(10ms).empty());
}

TEST(Sends, BroadcastIsPermittedOnTheSendSocket) {
    ASSERT_EQ(nv::test::add_veth("nvb0", "10.78.0.1/24"), "");
    UdpSink sink("0.0.0.0");
    Harness h;
    h.send(msg::cmd::SendUdp{"10.78.0.255", sink.port(), std::nullopt, {5}});
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{5}));
}

// OSC output follows OSC's switch, not the listener: a listener that cannot bind leaves it sending.
TEST(Sends, SendOscFollowsTheOscSwitchAndNeedsATarget) {
    log::ScopedCapture capture;
    UdpSink sink;
    Harness h({}, [](Services& s, const std::shared_ptr<Recorder>&) {
        s.osc_listener = [](msg::cmd::StartOscListener,
                            std::stop_token) -> boost::asio::awaitable<async::ServiceResult> {
            co_return std::unexpected(std::string("could not bind OSC listener (Address already in use)"));
        };
    });
    auto& shared = *h.handle.shared;
    const auto output_fault = [&] { return shared.faults.cause(Service::OscOutput); };
    const msg::OscMessage m{"/deck/1", {std::int32_t{1}, 0.5f, std::string("x")}};
    h.send(msg::cmd::SetOscTarget{"127.0.0.1", sink.port()});
    h.send(msg::cmd::SendOsc{m});  // OSC off: silently dropped
    h.flush();
    EXPECT_TRUE(sink.receive(100ms).empty());
    for (const auto& e : capture.events()) EXPECT_NE(e.level, log::Level::Error) << e.message;
    EXPECT_EQ(osc_output_block(shared), "OSC is off (Settings, OSC: Enable OSC), so nothing is sent");

    h.send(msg::cmd::StartOscListener{"127.0.0.1", 9000});
    h.flush();
    ASSERT_TRUE(nv::test::eventually([&] { return !shared.osc_active.load(); }, 2s));
    h.send(msg::cmd::SendOsc{m});
    EXPECT_EQ(sink.receive(), encode_osc(m));
    EXPECT_EQ(output_fault(), "");
    EXPECT_EQ(osc_output_block(shared), "");

    // Without a target that reads, the page and the console learn why as soon as it is set.
    h.send(msg::cmd::SetOscTarget{std::nullopt, sink.port()});
    h.flush();
    EXPECT_EQ(output_fault(), "OSC output cannot send: no OSC send address is set");
    h.send(msg::cmd::SendOsc{m});
    h.send(msg::cmd::SetOscTarget{"", sink.port()});
    h.flush();
    EXPECT_EQ(output_fault(),
              "OSC output cannot send: the OSC send address \"\" is not an IP address (invalid socket address syntax)");
    EXPECT_EQ(osc_output_block(shared), output_fault());
    h.send(msg::cmd::SendOsc{m});
    h.send(msg::cmd::SendOsc{m});
    h.flush();
    EXPECT_TRUE(capture.contains(log::Level::Error, "OSC target address and port not set."));
    ASSERT_TRUE(wait_log(capture, log::Level::Error, "Invalid OSC target address : invalid socket address syntax"));
    std::size_t bad = 0;
    for (const auto& e : capture.events())
        if (e.message == "Invalid OSC target address : invalid socket address syntax") ++bad;
    EXPECT_EQ(bad, 2u);

    // A send the kernel refuses is kept until one goes out.
    h.send(msg::cmd::SetOscTarget{"127.0.0.1", 0});
    h.flush();
    EXPECT_EQ(output_fault(), "");
    h.send(msg::cmd::SendOsc{m});
    ASSERT_TRUE(nv::test::eventually([&] { return !output_fault().empty(); }, 2s));
    EXPECT_EQ(output_fault(), "OSC output cannot send to 127.0.0.1:0: Invalid argument");
    h.send(msg::cmd::SetOscTarget{"127.0.0.1", sink.port()});
    h.flush();
    EXPECT_EQ(output_fault(), "");

    // Turned off, the output stops and its fault goes.
    h.send(msg::cmd::SetOscTarget{"", sink.port()});
    h.send(msg::cmd::StopOscListener{});
    h.send(msg::cmd::SendOsc{m});
    h.flush();
    EXPECT_EQ(output_fault(), "");
    EXPECT_FALSE(shared.osc_output_on.load());
    h.send(msg::cmd::SetOscTarget{"127.0.0.1", sink.port()});
    h.send(msg::cmd::SendOsc{m});
    h.flush();
    EXPECT_TRUE(sink.receive(100ms).empty());

    // SendOscTo has no gate.
    h.send(msg::cmd::StopOscListener{});
    h.send(msg::cmd::SendOscTo{m, "127.0.0.1", sink.port()});
    EXPECT_EQ(sink.receive(), encode_osc(m));
    UdpSink sink6("::1");
    h.send(msg::cmd::SendOscTo{m, "[::1]", sink6.port()});
    EXPECT_EQ(sink6.receive(), encode_osc(m));
}

TEST(Sends, Ma3TempoLinesFollowTheSettings) {
    log::ScopedCapture capture;
    UdpSink sink;
    UdpSink other;
    Harness h;
    h.send(msg::cmd::SetMa3Command{"Master 3.1 At BPM $BPM; Go $BPM"});
    h.send(msg::cmd::SendMa3Bpm{120});  // not enabled: dropped
    h.send(msg::cmd::SetMa3Enabled{true});
    h.send(msg::cmd::SendMa3Bpm{120});
    h.flush();
    EXPECT_TRUE(capture.contains(log::Level::Error, "MA3 target address not set."));
    EXPECT_TRUE(sink.receive(100ms).empty());

    h.send(msg::cmd::SetMa3Target{"127.0.0.1", sink.port()});
    h.send(msg::cmd::SetMa3Target{"console.local", other.port()});  // refused; the earlier target stays
    h.send(msg::cmd::SetMa3BaseAddress{"   "});
    h.send(msg::cmd::SendMa3Bpm{120});
    EXPECT_EQ(sink.receive(), osc("/gma3/cmd", {std::string("Master 3.1 At BPM 120.00; Go 120.00")}));
    EXPECT_TRUE(
        capture.contains(log::Level::Error, "Invalid MA3 target address console.local: invalid socket address syntax"));

    h.send(msg::cmd::SetMa3BaseAddress{" /cmd "});  // kept untrimmed
    h.send(msg::cmd::SendMa3Bpm{127.456});
    EXPECT_EQ(sink.receive(), osc(" /cmd ", {std::string("Master 3.1 At BPM 127.46; Go 127.46")}));

    h.send(msg::cmd::SetMa3Command{std::nullopt});
    h.send(msg::cmd::SendMa3Bpm{120});
    h.flush();
    EXPECT_TRUE(sink.receive(100ms).empty());
    EXPECT_TRUE(other.receive(10ms).empty());
}

TEST(Sends, ValuePacketHelperAndClosedChannel) {
    UdpSink sink;
    Harness h;
    ASSERT_TRUE(send_udp_value_packet(h.handle.commands, "127.0.0.1", sink.port(), 9));
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{3, 9}));
    h.send(msg::cmd::StopAllTasks{});
    h.join();
    auto back = send_publish_chat(h.handle.commands, {1, 2});
    ASSERT_FALSE(back);
    EXPECT_EQ(std::get<msg::cmd::PublishChat>(back.error()).envelope, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(start_ambrel(h.handle));
}

TEST(Sends, WaveformDataReadsOnlyCacheKeysFromTheCache) {
    log::ScopedCapture capture;
    nv::test::TempDir dir;
    const std::string key = core::md5_hex("Track");
    nv::test::write_file(dir / (key + ".rwf"), std::string(20, 'w'));
    nv::test::write_file(dir / "secret.rwf", "x");
    NetworkOptions options;
    options.cache_dir = [p = dir.path()] { return std::optional(p); };
    Harness h(options);
    h.send(msg::cmd::SendWaveformData{key, "10.0.0.9", 3650});
    h.send(msg::cmd::SendWaveformData{core::md5_hex("Missing"), "10.0.0.9", 3650});
    h.send(msg::cmd::SendWaveformData{"../" + key, "10.0.0.9", 3650});
    h.send(msg::cmd::SendWaveformData{"secret", "10.0.0.9", 3650});
    h.flush();
    EXPECT_EQ(h.recorder->count("waveform " + key + " 20 to 10.0.0.9:3650"), 1u);
    EXPECT_TRUE(capture.contains(log::Level::Info, "No waveform data for hash " + core::md5_hex("Missing")));
    EXPECT_TRUE(capture.contains(log::Level::Info, "No waveform data for hash ../" + key));
    EXPECT_TRUE(capture.contains(log::Level::Info, "No waveform data for hash secret"));
    auto events = h.recorder->events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("waveform"); }), 1);
    // A missing waveform is expected: it never reaches crash reports.
    std::size_t missing = 0;
    for (const auto& e : capture.events()) {
        if (!e.message.starts_with("No waveform data for hash ")) continue;
        ++missing;
        EXPECT_EQ(e.target, "nembra::sentry_ignore") << e.message;
    }
    EXPECT_EQ(missing, 3u);
}

}  // namespace
}  // namespace nv::net::test
