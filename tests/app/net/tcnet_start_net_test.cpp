// The TCNet master started through the network thread, as the program wires it: a start-up that
// fails clears the running flag (deck processing sends only while it is set), the update ring
// stays bounded, and the next valid start runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/tcnet_link.h"
#include "core/log.h"
#include "net/network_thread.h"
#include "testsupport/eventually.h"

namespace {

using namespace nv;

struct FailedStart {
    const char* tag;
    std::string bind_address;
    const char* error_line;
};

void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.tag; }

class TcnetStart : public testing::TestWithParam<FailedStart> {};

TEST_P(TcnetStart, FailedStartClearsTheFlagAndTheNextStartRuns) {
    const auto& c = GetParam();
    log::ScopedCapture capture;
    auto link = app::make_tcnet_link();
    auto services = net::stub_services();
    services.tcnet_master = link.service;
    auto network = net::start_network_thread(std::move(services));
    auto& running = network.shared->tcnet_running;

    ASSERT_TRUE(network.commands.send(msg::cmd::StartTcnet{c.bind_address}));
    ASSERT_TRUE(test::eventually([&] { return capture.contains(log::Level::Error, c.error_line); }));
    EXPECT_TRUE(test::eventually([&] { return !running.load(); }));

    // Whatever still reaches the ring while nobody reads it is capped; the newest are refused and counted.
    const msg::TcnetUpdate levels = msg::tcnet_update::Mixer{{0.5, 0.5, 0.5, 0.5}, 0.5};
    int accepted = 0;
    for (int i = 0; i < 5000; ++i)
        if (link.processing_feed->push(levels)) ++accepted;
    EXPECT_EQ(accepted, 1024);
    EXPECT_EQ(link.processing_feed->take_dropped(), 5000u - 1024u);

    ASSERT_TRUE(network.commands.send(msg::cmd::StartTcnet{"127.0.0.1"}));
    ASSERT_TRUE(test::eventually(
        [&] { return capture.contains(log::Level::Info, "TCNet master running, broadcast=127.0.0.1"); }));
    EXPECT_TRUE(running.load());
    // The running master empties the ring at its ticks.
    EXPECT_TRUE(test::eventually([&] { return link.processing_feed->push(levels); }));

    ASSERT_TRUE(network.commands.send(msg::cmd::StopTcnet{}));
    EXPECT_TRUE(test::eventually([&] { return capture.contains(log::Level::Info, "TCNet shutting down"); }));
    EXPECT_TRUE(test::eventually([&] { return !running.load(); }));
    network.commands = core::Sender<msg::NetworkCommand>();
    network.thread->join();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcnetStart,
    testing::Values(
        // An older settings.json without a TCNet bind address.
        FailedStart{"EmptyAddress", "", "TCNet error: TCNet broadcast socket: bind :0 failed: Invalid argument"},
        // The interface that carried the address is gone.
        FailedStart{"AddressNotHere", "10.201.7.9",
                    "TCNet error: TCNet broadcast socket: bind 10.201.7.9:0 failed: Cannot assign requested address"},
        // The address text is escaped in the line.
        FailedStart{"ControlCharacters", "10.0.0.1\nTCNet master running",
                    "TCNet error: TCNet broadcast socket: bind 10.0.0.1\\nTCNet master running:0 failed: Invalid "
                    "argument"}),
    [](const testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.tag); });

}  // namespace
