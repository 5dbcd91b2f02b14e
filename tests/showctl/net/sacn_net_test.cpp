// sACN control input with a crafted source and sACN output read by tshark's ACN dissector and
// by our own input, in a private network namespace.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>

#include "core/log.h"
#include "show_control_net_support.h"
#include "showctl/sacn/sacn_listener.h"
#include "showctl/sacn/sacn_packet.h"
#include "showctl/sacn/sacn_sender.h"
#include "testsupport/close_on_exec.h"

namespace nv::showctl::sacn {
namespace {

using namespace test;
using SteadyClock = std::chrono::steady_clock;

// A data packet of `slot_values` slots after `start_code`, lengths matching.
Bytes frame(std::uint16_t universe, std::vector<std::uint8_t> slot_values, std::uint8_t start_code = 0) {
    Slots slots{};
    std::copy(slot_values.begin(), slot_values.end(), slots.begin());
    const auto full = build_data_packet(Cid{1, 2, 3}, "crafted", universe, 1, 0, slots);
    const std::size_t n = 126 + slot_values.size();
    Bytes p(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t at : {16u, 38u, 115u}) {
        p[at] = static_cast<std::uint8_t>(0x70 | ((n - at) >> 8));
        p[at + 1] = static_cast<std::uint8_t>(n - at);
    }
    p[123] = static_cast<std::uint8_t>((slot_values.size() + 1) >> 8);
    p[124] = static_cast<std::uint8_t>(slot_values.size() + 1);
    p[125] = start_code;
    return p;
}

auto body(msg::cmd::StartSacnListener args, EventLog& log) {
    return
        [args, publish = log.publish()](std::stop_token stop) { return sacn_listener(args, std::move(stop), publish); };
}

TEST(SacnListenerNet, PublishesSlotChangesOfTheJoinedUniverse) {
    log::ScopedCapture capture;
    EventLog first, last, beyond;
    ServiceRunner a, b, c;  // three listeners share the port
    a.start(body({"127.0.0.1", 1, 0}, first));
    b.start(body({"127.0.0.1", 1, 511}, last));
    c.start(body({"127.0.0.1", 1, 512}, beyond));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "sACN listening for universe 1 on interface 127.0.0.1", 3));
    Udp source;
    source.multicast_from("127.0.0.1");
    std::vector<std::uint8_t> full(512, 0);
    full[511] = 5;
    const Bytes packets[] = {
        frame(1, {3}), frame(1, {3}), frame(1, {200}), frame(1, {3}),       frame(1, {5}, 0xDD),
        frame(1, {}),  frame(2, {6}), frame(1, full),  frame(1, {3, 0, 0}),
    };
    // Everything goes to universe 1's group; the universe-2 frame there is not for the listener.
    for (const auto& p : packets) {
        source.send(p, "239.255.0.1", kPort);
        std::this_thread::sleep_for(5ms);
    }
    source.send(Bytes{1, 2, 3}, "239.255.0.1", kPort);  // not E1.31
    source.send(frame(1, {4}), "239.255.0.1", kPort);
    ASSERT_TRUE(first.wait_for(5));
    ASSERT_TRUE(last.wait_for(1));
    std::this_thread::sleep_for(100ms);  // nothing more comes
    // 3, 200 remembered, 3, 0 (from the full frame), 3, 4.
    EXPECT_EQ(first.events(), (std::vector{live_deck(3), live_deck(3), live_deck(0), live_deck(3), live_deck(4)}));
    EXPECT_EQ(last.events(), (std::vector{live_deck(5)}));
    EXPECT_TRUE(beyond.events().empty());
    a.stop.request_stop();
    auto result = a.result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
}

TEST(SacnListenerNet, StartFailures) {
    const std::string on_interface =
        "); sACN input is off. If this machine's IP changed, re-pick the sACN listen "
        "address in settings";
    struct Case {
        std::string address;
        std::uint16_t universe;
        std::string error;
    };
    const Case cases[] = {
        {"", 0, "universe 0 is out of the valid range 1..=63999"},
        {"", 64000, "universe 64000 is out of the valid range 1..=63999"},
        // Only loopback here.
        {"", 1,
         "could not join sACN universe 1 on any interface (no suitable network interface was found); sACN input is "
         "off"},
        {"host.example", 1,
         "could not join sACN universe 1 on interface host.example (I/O error while resolving interfaces" +
             on_interface},
        {" 127.0.0.1", 1,
         "could not join sACN universe 1 on interface  127.0.0.1 (I/O error while resolving interfaces" + on_interface},
        {"10.9.9.9", 1,
         "could not join sACN universe 1 on interface 10.9.9.9 (I/O error while joining multicast group" +
             on_interface},
    };
    for (const auto& c : cases) {
        EventLog events;
        ServiceRunner runner;
        runner.start(body({c.address, c.universe, 0}, events));
        auto result = runner.result();
        ASSERT_TRUE(result) << c.address;
        ASSERT_FALSE(result->has_value()) << c.address;
        EXPECT_EQ(result->error(), c.error);
    }
}

// Runs the sender task on a runner; commands go in through `commands`.
struct SenderRun {
    ServiceRunner runner;
    core::Sender<msg::SacnCommand> commands;
    SenderRun() {
        auto ch = async::make_async_channel<msg::SacnCommand>();
        commands = std::move(ch.sender);
        boost::asio::co_spawn(runner.io(), sacn_sender_task(std::move(ch.receiver)), boost::asio::detached);
    }
    void send(msg::SacnCommand c) { ASSERT_TRUE(commands.try_send(std::move(c))); }
};

TEST(SacnNet, SocketsAreClosedOnExec) {
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner listener;
    listener.start(body({"127.0.0.1", 1, 0}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "sACN listening for universe 1 on interface 127.0.0.1"));
    const auto open_sockets = [] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            if (std::filesystem::is_socket(entry.path())) ++n;
        return n;
    };
    const auto before = open_sockets();
    SenderRun sender;
    sender.send(msg::sacn::SetChannels{{9}, 1, 1});
    ASSERT_TRUE(nv::test::eventually([&] { return open_sockets() > before; }));  // the sender's socket
    EXPECT_EQ(nv::test::sockets_kept_across_exec(), std::vector<int>{});
    sender.send(msg::sacn::StopUniverse{1});
}

TEST(SacnOutputNet, PacketsReadByTshark) {
    SenderRun sender;
    // The ACN dissector is heuristic and off by default.
    Capture tshark("lo", "udp dst port 5568", 5,
                   "--enable-heuristic acn -o acn.dmx_enable:TRUE -e ip.dst -e udp.length -e acn.dmx.priority -e "
                   "acn.dmx.source_name -e acn.dmx.seq_number "
                   "-e acn.dmx.options -e acn.dmx.universe -e acn.dmx.count",
                   6);
    sender.send(msg::sacn::SetChannels{{9}, 1, 1});
    EXPECT_TRUE(tshark.wait_for_lines(2, 5s));  // the first packet and one refresh
    sender.send(msg::sacn::StopUniverse{1});
    const auto lines = tshark.lines();
    ASSERT_EQ(lines.size(), 5u);
    const std::string common = "239.255.0.1|646|100|" + source_name() + "|";
    const char* tails[] = {"1|0|1|513", "2|0|1|513", "3|64|1|513", "4|64|1|513", "5|64|1|513"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i], common + tails[i]);
}

TEST(SacnOutputNet, OwnInputOnAllInterfacesHearsTheOutput) {
    ASSERT_EQ(nv::test::add_veth("nvsacn", "10.77.4.1/24"), "");
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner listener;
    listener.start(body({"", 7, 0}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "sACN listening for universe 7 on all interfaces"));
    SenderRun sender;
    sender.send(msg::sacn::SetInterface{0x0A4D0401});
    sender.send(msg::sacn::SetChannels{{4}, 7, 1});
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.events(), (std::vector{live_deck(4)}));
}

// The exact pacing (22 ms, the refresh a second later) is tested on an injected clock; on the wire
// a flood of changes becomes far fewer packets, and the last value written gets out.
TEST(SacnOutputNet, AFloodOfChangesIsPacedAndTheLastValueGetsOut) {
    Udp receiver("127.0.0.1", kPort);
    ASSERT_TRUE(receiver.bound());
    SenderRun sender;
    sender.send(msg::sacn::SetDestination{5, 0x7F000001});
    for (int i = 0; i < 250; ++i) sender.send(msg::sacn::SetChannels{{static_cast<std::uint8_t>(i)}, 5, 1});
    std::size_t packets = 0;
    Bytes last_packet;
    const auto deadline = SteadyClock::now() + 3s;
    while (SteadyClock::now() < deadline) {
        auto p = receiver.receive(100ms);
        if (!p) continue;
        ++packets;
        last_packet = std::move(*p);
        if (last_packet.size() == kPacketSize && last_packet[126] == 249) break;
    }
    ASSERT_EQ(last_packet.size(), kPacketSize);
    EXPECT_EQ(last_packet[126], 249u);
    EXPECT_LT(packets, 250u / 4);
}

}  // namespace
}  // namespace nv::showctl::sacn
