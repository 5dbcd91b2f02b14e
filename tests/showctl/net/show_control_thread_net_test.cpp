// The show-control services registered with the real network thread and event bus: commands
// in, peers on the wire, events out of the bus.
#include <gtest/gtest.h>

#include "bus/mediator.h"
#include "net/network_thread.h"
#include "show_control_net_support.h"
#include "showctl/show_control.h"

namespace nv::showctl {
namespace {

using namespace test;

using nv::test::eventually;

TEST(ShowControlThreadNet, ControlInputsPublishOnTheBusAndSacnGoesOut) {
    log::ScopedCapture capture;
    auto bus_runtime = bus::BusRuntime::start();
    ASSERT_TRUE(bus_runtime);
    auto bus = bus_runtime->mediator();
    EventLog events;
    auto record = events.publish();
    bus->subscribe_numeric(msg::kEventSelectLiveDeck, [record](std::uint32_t p, double v) {
        record(msg::NumericEvent{0, p, v});
    });
    bus->subscribe_string(msg::kEventRecordCue, [record](std::uint32_t d, std::string t) {
        record(msg::StringEvent{2, d, t});
    });
    net::Services services;
    auto show = make_show_control_services(bus);
    services.osc_listener = std::move(show.osc_listener);
    services.artnet_listener = std::move(show.artnet_listener);
    services.sacn_listener = std::move(show.sacn_listener);
    services.sacn_sender = std::move(show.sacn_sender);
    services.artnet_output = std::move(show.artnet_output);
    auto handle = net::start_network_thread(std::move(services));
    auto& shared = *handle.shared;

    ASSERT_TRUE(handle.commands.send(msg::cmd::StartOscListener{"127.0.0.1", 9001}));
    ASSERT_TRUE(handle.commands.send(msg::cmd::StartArtnetListener{"", 0, 1, 0}));
    ASSERT_TRUE(eventually([&] { return shared.osc_active.load() && shared.artnet_listener_running.load(); }));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "OSC listener bound to 127.0.0.1:9001"));
    ASSERT_TRUE(wait_logged(capture, log::Level::Info, "Art-Net listener bound to 0.0.0.0:6454"));
    ASSERT_EQ(nv::test::run_command("oscsend 127.0.0.1 9001 /deck/select i 2"), 0);
    ASSERT_TRUE(events.wait_for(1));
    ASSERT_EQ(nv::test::run_command("oscsend 127.0.0.1 9001 /deck/record_cue i 4"), 0);
    ASSERT_TRUE(events.wait_for(2));
    Udp desk;
    desk.send(Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0, 0, 0x01, 0, 0, 1, 5}, "127.0.0.1",
              6454);
    ASSERT_TRUE(events.wait_for(3));
    EXPECT_EQ(events.events(), (std::vector<msg::EventType>{msg::NumericEvent{0, 0, 2.0}, msg::StringEvent{2, 4, ""},
                                                            msg::NumericEvent{0, 0, 5.0}}));

    // A listener that cannot start clears its own running flag.
    ASSERT_TRUE(handle.commands.send(msg::cmd::StartSacnListener{"", 0, 0}));
    ASSERT_TRUE(eventually([&] { return !shared.sacn_listener_running.load(); }));
    ASSERT_TRUE(handle.commands.send(msg::cmd::StopOscListener{}));
    ASSERT_TRUE(eventually([&] { return !shared.osc_active.load(); }));

    // Script sACN through the thread to a unicast destination on this host.
    Udp console("127.0.0.1", 5568);
    ASSERT_TRUE(console.bound());
    ASSERT_TRUE(handle.commands.send(msg::cmd::SendSacn{msg::sacn::SetDestination{3, 0x7F000001}}));
    ASSERT_TRUE(handle.commands.send(msg::cmd::SendSacn{msg::sacn::SetChannels{{42}, 3, 10}}));
    auto packet = console.receive(2s);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->size(), 638u);
    EXPECT_EQ((*packet)[125 + 10], 42);

    handle.commands = {};
    handle.thread.reset();
    bus->shutdown();
}

}  // namespace
}  // namespace nv::showctl
