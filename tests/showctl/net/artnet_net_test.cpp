// Art-Net control input with a crafted desk, and Art-Net output read by tshark's dissector,
// in a private network namespace.
#include <gtest/gtest.h>

#include <atomic>

#include "core/log.h"
#include "platform/udp.h"
#include "show_control_net_support.h"
#include "showctl/artnet/art_dmx_builder.h"
#include "showctl/artnet/artnet_listener.h"
#include "showctl/artnet/artnet_output.h"

namespace nv::showctl::artnet {
namespace {

using namespace test;

using nv::test::artnet::art_dmx;

auto body(msg::cmd::StartArtnetListener args, EventLog& log) {
    return [args, publish = log.publish()](std::stop_token stop) {
        return artnet_listener(args, std::move(stop), publish);
    };
}

TEST(ArtnetListenerNet, PublishesSlotChangesOfItsUniverse) {
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner runner;
    runner.start(body({"", 0, 1, 0}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "Art-Net listener bound to 0.0.0.0:6454"));
    Udp desk;
    for (Bytes packet : {art_dmx(0x01, 0, {3, 9}), art_dmx(0x01, 0, {3, 1}), art_dmx(0x02, 0, {5}),
                         art_dmx(0x11, 0, {5}), art_dmx(0x01, 5, {4}), art_dmx(0x01, 0, {10}), art_dmx(0x01, 0, {}),
                         art_dmx(0x01, 0, {3}), art_dmx(0x01, 0, {0})}) {
        desk.send(packet, "127.0.0.1", kPort);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(events.wait_for(4));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.events(), (std::vector{live_deck(3), live_deck(4), live_deck(3), live_deck(0)}));
    runner.stop.request_stop();
    auto result = runner.result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
}

TEST(ArtnetListenerNet, StopEndsTheListenerDuringAFlood) {
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner runner;
    runner.start(body({"", 0, 1, 0}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "Art-Net listener bound to 0.0.0.0:6454"));
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        Udp desk;
        for (std::uint8_t v = 0; flooding.load(); ++v) desk.send(art_dmx(0x01, 0, {v}), "127.0.0.1", kPort);
    });
    EXPECT_TRUE(events.wait_for(1));  // the flood is reaching the listener
    runner.stop.request_stop();
    auto result = runner.result();
    flooding.store(false);
    flood.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
}

TEST(ArtnetListenerNet, InterfaceAddressHearsItsBroadcastsOnly) {
    ASSERT_EQ(nv::test::add_veth("nvart", "10.77.2.1/24"), "");
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner runner;
    runner.start(body({"10.77.2.1", 0, 0, 0}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "Art-Net listener bound to 10.77.2.1:6454"));
    Udp desk("10.77.2.1");
    desk.send(art_dmx(0x00, 0, {1}), "127.0.0.1", kPort);  // not sent to this listener
    desk.send(art_dmx(0x00, 0, {2}), "10.77.2.255", kPort);
    desk.send(art_dmx(0x00, 0, {3}), "255.255.255.255", kPort);
    desk.send(art_dmx(0x00, 0, {4}), "10.77.2.1", kPort);
    ASSERT_TRUE(events.wait_for(3));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.events(), (std::vector{live_deck(2), live_deck(3), live_deck(4)}));
}

// Bound to its own address, the listener shares port 6454 with a program bound to another local
// address, whichever starts first, and still hears its interface's broadcasts.
TEST(ArtnetListenerNet, SharesThePortWithAProgramOnAnotherAddress) {
    ASSERT_EQ(nv::test::add_veth("nvartc", "10.77.6.1/24"), "");
    for (const bool other_first : {true, false}) {
        SCOPED_TRACE(other_first ? "other program first" : "listener first");
        log::ScopedCapture capture;
        std::optional<Udp> other;
        if (other_first) {
            ASSERT_TRUE(other.emplace("127.0.0.1", kPort).bound());
        }
        EventLog events;
        ServiceRunner runner;
        runner.start(body({"10.77.6.1", 0, 0, 0}, events));
        ASSERT_TRUE(wait_logged(capture, log::Level::Info, "Art-Net listener bound to 10.77.6.1:6454"));
        if (!other_first) {
            ASSERT_TRUE(other.emplace("127.0.0.1", kPort).bound());
        }
        Udp desk("10.77.6.1");
        desk.send(art_dmx(0x00, 0, {1}), "127.0.0.1", kPort);  // the other program's
        desk.send(art_dmx(0x00, 0, {2}), "10.77.6.255", kPort);
        desk.send(art_dmx(0x00, 0, {3}), "255.255.255.255", kPort);
        desk.send(art_dmx(0x00, 0, {4}), "10.77.6.1", kPort);
        EXPECT_EQ(other->receive(2s), art_dmx(0x00, 0, {1}));
        ASSERT_TRUE(events.wait_for(3));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(events.events(), (std::vector{live_deck(2), live_deck(3), live_deck(4)}));
        runner.stop.request_stop();
        auto result = runner.result();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->has_value());
    }
}

TEST(ArtnetListenerNet, StartFailures) {
    log::ScopedCapture capture;
    {
        EventLog events;
        ServiceRunner runner;
        runner.start(body({"127.0.0.1", 0, 0, 0}, events));
        EXPECT_TRUE(wait_logged(capture, log::Level::Warn,
                                "Art-Net listener bound to loopback 127.0.0.1:6454; Art-Net "
                                "from other machines will not be received"));
        // The port is taken now.
        ServiceRunner second;
        second.start(body({"127.0.0.1", 0, 0, 0}, events));
        auto result = second.result();
        ASSERT_TRUE(result && !result->has_value());
        EXPECT_EQ(result->error().rfind("could not bind Art-Net listener to 127.0.0.1:6454 (", 0), 0u)
            << result->error();
        // Another program holds the port: picking the address again would not help.
        EXPECT_NE(result->error().find("); Art-Net input is off. Another program holds this port; close it, then apply "
                                       "the settings again"),
                  std::string::npos)
            << result->error();
        EXPECT_EQ(result->error().find("re-pick"), std::string::npos) << result->error();
    }
    for (const std::string address : {"host.example", "10.1.2.3:99"}) {
        EventLog events;
        ServiceRunner runner;
        runner.start(body({address, 0, 0, 0}, events));
        auto result = runner.result();
        ASSERT_TRUE(result && !result->has_value());
        EXPECT_EQ(result->error().rfind("invalid Art-Net listen address " + address + " (", 0), 0u) << result->error();
    }
}

// ArtTimeCode and ArtDmx to the directed broadcast of the bind interface, as tshark reads them.
TEST(ArtnetOutputNet, TimecodeAndDmxReadByTshark) {
    ASSERT_EQ(nv::test::add_veth("nvout", "10.77.3.1/24"), "");
    log::ScopedCapture capture;
    ServiceRunner runner;
    ArtnetOutput output;
    auto general = std::make_shared<boost::asio::ip::udp::socket>(runner.io());
    general->open(boost::asio::ip::udp::v4());
    Capture tshark("nvout", "udp dst port 6454", 7,
                   "-e ip.dst -e artnet.header.opcode -e artnet.header.protver -e artnet.output.universe "
                   "-e artnet.output.length -e udp.payload");
    auto handle = [&](msg::NetworkCommand c) { runner.run(output.handle(std::move(c), general)); };
    handle(msg::cmd::SendArtnetTimecode{1, 2, 3, 4, 25.0});  // no target yet: nothing
    handle(msg::cmd::SetArtnetBindAddress{"10.77.3.1"});
    EXPECT_TRUE(capture.contains(log::Level::Info, "Art-Net send bound to interface 10.77.3.1 (broadcast=true)"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Art-Net target 10.77.3.1 -> broadcast 10.77.3.255"));
    handle(msg::cmd::SendArtnetTimecode{1, 2, 3, 4, 25.0});  // output disabled: nothing
    handle(msg::cmd::SetArtnetEnabled{true});
    for (double rate : {24.0, 25.0, 29.97, 30.0}) handle(msg::cmd::SendArtnetTimecode{10, 20, 30, 12, rate});
    handle(msg::cmd::SendArtnetDmx{0x0123, 0, 255});
    handle(msg::cmd::SendArtnetDmx{0x0123, 600, 1});  // past the frame: an all-zero universe
    handle(msg::cmd::SendArtnetDmx{0x0123, 5, 9});
    const auto lines = tshark.lines();
    ASSERT_EQ(lines.size(), 7u);
    const char* types[] = {"00", "01", "02", "03"};
    for (int i = 0; i < 4; ++i) {
        // 19 bytes: header, filler, stream, frames 12, seconds 30, minutes 20, hours 10, type.
        EXPECT_EQ(lines[i], std::string("10.77.3.255|0x9700|14|||4172742d4e6574000097000e00000c1e140a") + types[i]);
    }
    auto dmx_payload = [](std::initializer_list<std::pair<int, std::string>> slots) {
        std::string data(1024, '0');
        for (auto& [slot, hex] : slots) data.replace(static_cast<std::size_t>(slot) * 2, 2, hex);
        return "4172742d4e6574000050000e000023010200" + data;
    };
    EXPECT_EQ(lines[4], "10.77.3.255|0x5000|14|291|512|" + dmx_payload({{0, "ff"}}));
    EXPECT_EQ(lines[5], "10.77.3.255|0x5000|14|291|512|" + dmx_payload({}));
    // The next DMX keeps the first channel: the frame is kept per universe, and the all-zero
    // universe did not clear it.
    EXPECT_EQ(lines[6], "10.77.3.255|0x5000|14|291|512|" + dmx_payload({{0, "ff"}, {5, "09"}}));
}

TEST(ArtnetOutputNet, TargetRules) {
    log::ScopedCapture capture;
    ServiceRunner runner;
    ArtnetOutput output;
    auto general = std::make_shared<boost::asio::ip::udp::socket>(runner.io());
    general->open(boost::asio::ip::udp::v4());
    Udp console("127.0.0.1", kPort);
    ASSERT_TRUE(console.bound());
    runner.run(output.handle(msg::cmd::SetArtnetBindAddress{"127.0.0.1"}, general));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Art-Net send bound to interface 127.0.0.1 (broadcast=false)"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Art-Net target 127.0.0.1 is loopback -> unicast (no broadcast)"));
    runner.run(output.handle(msg::cmd::SendArtnetDmx{1, 511, 77}, general));  // DMX ignores the enabled flag
    auto got = console.receive(2s);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 530u);
    EXPECT_EQ((*got)[529], 77);
    // Bit 15 is not on the wire: 0x8001 is universe 1, so its frame already holds slot 511.
    runner.run(output.handle(msg::cmd::SendArtnetDmx{0x8001, 0, 5}, general));
    got = console.receive(2s);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 530u);
    EXPECT_EQ((*got)[14], 0x01);
    EXPECT_EQ((*got)[15], 0x00);
    EXPECT_EQ((*got)[18], 5);
    EXPECT_EQ((*got)[529], 77);

    for (const char* bad : {"::1", "", "localhost"}) {
        runner.run(output.handle(msg::cmd::SetArtnetBindAddress{bad}, general));
        EXPECT_TRUE(capture.contains(log::Level::Error, std::string("Invalid Art-Net target address ") + bad + ": "));
    }
    EXPECT_EQ(output.target()->address().to_string(), "127.0.0.1");  // unchanged
    runner.run(output.handle(msg::cmd::SetArtnetBindAddress{"[::1]"}, general));
    EXPECT_EQ(platform::endpoint_text(*output.target()), "[::1]:6454");
    EXPECT_TRUE(output.interface_socket());  // an IPv6 target leaves the socket alone

    // An address no interface carries: default routing, last octet 255.
    runner.run(output.handle(msg::cmd::SetArtnetBindAddress{"192.168.5.5"}, general));
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to bind Art-Net socket to 192.168.5.5: "));
    EXPECT_TRUE(capture.contains(log::Level::Error, " (falling back to default routing)"));
    EXPECT_FALSE(output.interface_socket());
    EXPECT_EQ(platform::endpoint_text(*output.target()), "192.168.5.255:6454");
}

}  // namespace
}  // namespace nv::showctl::artnet
