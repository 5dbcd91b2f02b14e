// The OSC control input against liblo's oscsend, in a private network namespace.
#include <gtest/gtest.h>

#include "core/log.h"
#include "net/osc_encode.h"
#include "show_control_net_support.h"
#include "showctl/osc/osc_listener.h"
#include "testsupport/close_on_exec.h"

namespace nv::showctl::osc {
namespace {

using namespace test;

constexpr std::uint16_t kPort = 9000;

auto body(msg::cmd::StartOscListener args, EventLog& log) {
    return
        [args, publish = log.publish()](std::stop_token stop) { return osc_listener(args, std::move(stop), publish); };
}

void oscsend(const std::string& args) {
    ASSERT_EQ(nv::test::run_command("oscsend 127.0.0.1 " + std::to_string(kPort) + " " + args), 0) << args;
}

TEST(OscListenerNet, ControlAddressesFromOscsend) {
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner runner;
    runner.start(body({"127.0.0.1", kPort}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "OSC listener bound to 127.0.0.1:9000"));
    EXPECT_TRUE(capture.contains(log::Level::Warn,
                                 "OSC listener bound to loopback 127.0.0.1:9000; OSC from other "
                                 "machines will not be received"));

    oscsend("/deck/select i 3");
    oscsend("/deck/select f 2.5");
    oscsend("/deck/select_b i 2");
    oscsend("/live T");
    oscsend("/live d 1.0");
    oscsend("/deck/record_cue f 2.5");
    oscsend("/deck/record_cue d 0.4");  // out of range: a warning, no event
    oscsend("/deck/add_to_setlist i 6");
    oscsend("/Deck/Select i 1");  // not in the table
    {
        Udp peer;  // random bytes: one warning, the listener goes on
        peer.send(Bytes{1, 2, 3, 4, 5, 6, 7}, "127.0.0.1", kPort);
    }
    oscsend("/deck/select i 1");
    ASSERT_TRUE(events.wait_for(8));
    std::this_thread::sleep_for(50ms);
    const std::vector<msg::EventType> expected = {
        msg::NumericEvent{0, 0, 3.0}, msg::NumericEvent{0, 0, 2.5}, msg::NumericEvent{4, 0, 2.0},
        msg::NumericEvent{1, 0, 0.0}, msg::NumericEvent{1, 0, 1.0}, msg::StringEvent{2, 3, ""},
        msg::StringEvent{3, 6, ""},   msg::NumericEvent{0, 0, 1.0},
    };
    EXPECT_EQ(events.events(), expected);
    EXPECT_TRUE(capture.contains(log::Level::Warn, "OSC /deck/record_cue: deck argument 0.4 out of range 1-6"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "OSC decode error: "));

    runner.stop.request_stop();
    auto result = runner.result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
}

TEST(OscListenerNet, BundleFlattenedOneLevel) {
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner runner;
    runner.start(body({"127.0.0.1", kPort}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "OSC listener bound to 127.0.0.1:9000"));
    auto msg = [](std::string address, msg::OscArgument a) { return net::encode_osc({std::move(address), {a}}); };
    auto bundle = [](std::vector<Bytes> elements) {
        Bytes out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // far future
        for (auto& e : elements) {
            const auto n = static_cast<std::uint32_t>(e.size());
            out.insert(out.end(),
                       {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
            out.insert(out.end(), e.begin(), e.end());
        }
        return out;
    };
    Udp peer;
    peer.send(bundle({msg("/deck/select", std::int32_t{2}), bundle({msg("/deck/select", std::int32_t{5})}),
                      msg("/live", 1.0f)}),
              "127.0.0.1", kPort);
    ASSERT_TRUE(events.wait_for(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.events(),
              (std::vector<msg::EventType>{msg::NumericEvent{0, 0, 2.0}, msg::NumericEvent{1, 0, 1.0}}));
}

TEST(OscListenerNet, StartFailures) {
    struct Case {
        std::string address;
        std::string error;  // the whole text, or its start when it ends in "("
        bool port_held = false;
    };
    const Case cases[] = {
        {"", "no OSC listen address is set; pick one in Settings (OSC Listen Address). OSC input is off"},
        {"  \t", "no OSC listen address is set; pick one in Settings (OSC Listen Address). OSC input is off"},
        {" 127.0.0.1", "invalid OSC listen address  127.0.0.1:9000 ("},
        {"localhost", "invalid OSC listen address localhost:9000 ("},
        {"10.9.9.9",
         "could not bind OSC listener to 10.9.9.9:9000 (Cannot assign requested address); OSC input is off. If this "
         "machine's IP changed, re-pick the OSC listen address in settings"},
        {"127.0.0.1",
         "could not bind OSC listener to 127.0.0.1:9000 (Address already in use); OSC input is off. Another program "
         "holds this port; close it or pick another OSC listen port in settings",
         true},
    };
    for (const auto& c : cases) {
        std::optional<Udp> other;
        if (c.port_held) {
            ASSERT_TRUE(other.emplace("127.0.0.1", kPort).bound());
        }
        EventLog events;
        ServiceRunner runner;
        runner.start(body({c.address, kPort}, events));
        auto result = runner.result();
        ASSERT_TRUE(result) << c.address;
        ASSERT_FALSE(result->has_value()) << c.address;
        if (c.error.ends_with("("))
            EXPECT_EQ(result->error().rfind(c.error, 0), 0u) << result->error();
        else
            EXPECT_EQ(result->error(), c.error);
    }
}

// Bound to one interface, the listener still hears that interface's broadcasts.
TEST(OscListenerNet, InterfaceAddressHearsItsBroadcasts) {
    ASSERT_EQ(nv::test::add_veth("nvosc", "10.77.1.1/24"), "");
    log::ScopedCapture capture;
    EventLog events;
    ServiceRunner runner;
    runner.start(body({"10.77.1.1", kPort}, events));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "OSC listener bound to 10.77.1.1:9000"));
    Udp peer("10.77.1.1");
    const auto select = [](std::int32_t v) { return net::encode_osc({"/deck/select", {v}}); };
    peer.send(select(1), "127.0.0.1", kPort);  // another address: not for this listener
    peer.send(select(2), "10.77.1.255", kPort);
    peer.send(select(3), "10.77.1.1", kPort);
    ASSERT_TRUE(events.wait_for(2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.events(),
              (std::vector<msg::EventType>{msg::NumericEvent{0, 0, 2.0}, msg::NumericEvent{0, 0, 3.0}}));
}

// Bound to its own address, the listener shares the port with a program bound to another local
// address, whichever starts first, and still hears its interface's broadcasts.
TEST(OscListenerNet, SharesThePortWithAProgramOnAnotherAddress) {
    ASSERT_EQ(nv::test::add_veth("nvosca", "10.77.4.1/24"), "");
    ASSERT_EQ(nv::test::add_veth("nvoscb", "10.77.5.1/24"), "");
    const auto select = [](std::int32_t v) { return net::encode_osc({"/deck/select", {v}}); };
    for (const bool other_first : {true, false}) {
        SCOPED_TRACE(other_first ? "other program first" : "listener first");
        log::ScopedCapture capture;
        std::optional<Udp> other;
        if (other_first) {
            ASSERT_TRUE(other.emplace("10.77.5.1", kPort).bound());
        }
        EventLog events;
        ServiceRunner runner;
        runner.start(body({"10.77.4.1", kPort}, events));
        ASSERT_TRUE(wait_logged(capture, log::Level::Info, "OSC listener bound to 10.77.4.1:9000"));
        if (!other_first) {
            ASSERT_TRUE(other.emplace("10.77.5.1", kPort).bound());
        }
        Udp peer("10.77.4.1");
        peer.send(select(1), "10.77.5.1", kPort);  // the other program's
        peer.send(select(2), "10.77.4.255", kPort);
        peer.send(select(3), "10.77.4.1", kPort);
        EXPECT_EQ(other->receive(2s), select(1));
        ASSERT_TRUE(events.wait_for(2));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(events.events(),
                  (std::vector<msg::EventType>{msg::NumericEvent{0, 0, 2.0}, msg::NumericEvent{0, 0, 3.0}}));
    }
}

TEST(OscListenerNet, SocketsAreClosedOnExec) {
    ASSERT_EQ(nv::test::add_veth("nvoscx", "10.77.2.1/24"), "");
    for (const std::string address : {"127.0.0.1", "10.77.2.1"}) {
        log::ScopedCapture capture;
        EventLog events;
        ServiceRunner runner;
        runner.start(body({address, kPort}, events));
        ASSERT_TRUE(wait_logged(capture, log::Level::Info, "OSC listener bound to " + address + ":9000")) << address;
        EXPECT_EQ(nv::test::sockets_kept_across_exec(), std::vector<int>{}) << address;
    }
}

}  // namespace
}  // namespace nv::showctl::osc
