// The command loop and the service registry, driven through a real network thread.
#include <gtest/gtest.h>

#include <thread>

#include "async/stop.h"
#include "core/log.h"
#include "net/net/harness.h"

namespace nv::net::test {
namespace {

TEST(NetworkThread, CommandsFromSeveralThreadsAreHandledInChannelOrder) {
    Harness h;
    h.send(msg::cmd::StartWebServer{8080});
    h.flush();
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            auto tx = h.handle.commands;
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(tx.send(msg::cmd::PublishCue{false, static_cast<std::uint32_t>(i), std::to_string(t)}));
        });
    for (auto& s : senders) s.join();
    h.flush();
    auto events = h.take_web_events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<std::uint32_t> next(kThreads, 0);
    for (const auto& e : events) {
        const auto& cue = std::get<msg::web::Cue>(e);
        auto& n = next[static_cast<std::size_t>(std::stoi(cue.name))];
        EXPECT_EQ(cue.time, n);
        n = cue.time + 1;
    }

    // Mixed kinds from one sender keep their order too, waits included.
    h.send(msg::cmd::StartOscListener{"0.0.0.0", 9000});
    h.send(msg::cmd::StopOscListener{});
    h.send(msg::cmd::StartOscListener{"0.0.0.0", 9001});
    h.flush();
    auto log = h.recorder->events();
    auto first = std::find(log.begin(), log.end(), "start osc");
    ASSERT_NE(first, log.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 3),
              (std::vector<std::string>{"start osc", "stop osc", "start osc"}));
}

TEST(NetworkThread, UnbindableSendSocketEndsTheThreadBeforeAnyCommand) {
    log::ScopedCapture capture;
    NetworkOptions options;
    options.send_bind_address = "192.0.2.1";  // not an address of this host
    Harness h(options);
    (void)h.handle.commands.send(msg::cmd::LaunchScreenShare{});
    h.join();
    EXPECT_TRUE(capture.contains(log::Level::Error,
                                 "Failed to bind UDP socket for sending, network features will be unavailable: "));
    EXPECT_EQ(h.recorder->count("launch"), 0u);
    EXPECT_FALSE(h.handle.commands.send(msg::cmd::LaunchScreenShare{}));
}

struct ServiceCase {
    const char* name;
    msg::NetworkCommand start;
    msg::NetworkCommand stop;
    std::atomic<bool> NetworkShared::*flag;
};

TEST(NetworkThread, RestartsAndStopsLeaveExactlyOneCopyRunning) {
    const ServiceCase cases[] = {
        {"yrp", msg::cmd::StartYrpListener{"0.0.0.0", 3650, false}, msg::cmd::StopYrpListener{},
         &NetworkShared::yrp_listener_running},
        {"osc", msg::cmd::StartOscListener{"0.0.0.0", 9000}, msg::cmd::StopOscListener{}, &NetworkShared::osc_active},
        {"artnet", msg::cmd::StartArtnetListener{"", 0, 0, 0}, msg::cmd::StopArtnetListener{},
         &NetworkShared::artnet_listener_running},
        {"sacn", msg::cmd::StartSacnListener{"", 1, 0}, msg::cmd::StopSacnListener{},
         &NetworkShared::sacn_listener_running},
        {"tcnet", msg::cmd::StartTcnet{"0.0.0.0"}, msg::cmd::StopTcnet{}, &NetworkShared::tcnet_running},
        {"web", msg::cmd::StartWebServer{8080}, msg::cmd::StopWebServer{}, &NetworkShared::web_server_running},
        {"relay", msg::cmd::StartAmbrel{false}, msg::cmd::StopAmbrel{}, &NetworkShared::relay_client_running},
    };
    Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& flag = (*h.handle.shared).*(c.flag);
        // A stop with nothing running, then start, start, stop, start, start.
        for (const auto* step : {&c.stop, &c.start, &c.start, &c.stop, &c.start, &c.start}) h.send(*step);
        h.flush();
        EXPECT_EQ(h.recorder->running(c.name), 1);
        EXPECT_EQ(h.recorder->max_running(c.name), 1);
        EXPECT_EQ(h.recorder->count(std::string("start ") + c.name), 4u);
        EXPECT_TRUE(flag.load());
        h.send(c.stop);
        h.flush();
        EXPECT_EQ(h.recorder->running(c.name), 0);
        EXPECT_FALSE(flag.load());
    }
}

TEST(NetworkThread, StopsSentWhileStoppedDoNotEndTheNextRun) {
    Harness h;
    h.send(msg::cmd::StartTcnet{"0.0.0.0"});
    h.send(msg::cmd::StartWebServer{8080});
    h.send(msg::cmd::StartAmbrel{false});
    for (int i = 0; i < 3; ++i) {
        h.send(msg::cmd::StopWebServer{});
        h.send(msg::cmd::StopAmbrel{});
        h.send(msg::cmd::StopTcnet{});
    }
    h.send(msg::cmd::StopTcnet{});
    h.send(msg::cmd::StopAmbrel{});
    h.send(msg::cmd::StartTcnet{"0.0.0.0"});
    h.send(msg::cmd::StartWebServer{8080});
    h.send(msg::cmd::StartAmbrel{false});
    h.flush();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(h.recorder->running("tcnet"), 1);
    EXPECT_EQ(h.recorder->running("web"), 1);
    EXPECT_EQ(h.recorder->running("relay"), 1);
    EXPECT_EQ(h.recorder->count("stop tcnet"), 1u);
    EXPECT_EQ(h.handle.shared->room_code(), "OLD");
}

TEST(NetworkThread, StopAmbrelWithoutClientThenStartAmbrel) {
    log::ScopedCapture capture;
    Harness h;
    h.send(msg::cmd::StopAmbrel{});
    h.flush();
    EXPECT_TRUE(capture.contains(log::Level::Info, "StopAmbrel received (handler=false, channel=false)"));
    h.send(msg::cmd::StartAmbrel{true});
    h.flush();
    EXPECT_TRUE(capture.contains(log::Level::Info,
                                 "StartAmbrel received (regenerate=true, prior_handler=false, "
                                 "prior_channel=false)"));
    EXPECT_EQ(h.handle.shared->room_code(), "NEW");
}

TEST(NetworkThread, StopAllTasksStopsTheListenersAndEndsTheLoop) {
    Harness h;
    h.send(msg::cmd::StartYrpListener{"0.0.0.0", 3650, false});
    h.send(msg::cmd::StartOscListener{"0.0.0.0", 9000});
    h.send(msg::cmd::StartArtnetListener{"", 0, 0, 0});
    h.send(msg::cmd::StartSacnListener{"", 1, 0});
    h.send(msg::cmd::StartTcnet{"0.0.0.0"});
    h.send(msg::cmd::StartWebServer{8080});
    h.send(msg::cmd::StartAmbrel{false});
    h.flush();
    h.send(msg::cmd::StopAllTasks{});
    h.join();
    EXPECT_EQ(h.recorder->events().back().substr(0, 4), "stop");
    for (const char* name : {"yrp", "osc", "artnet", "sacn"}) {
        EXPECT_EQ(h.recorder->count(std::string("stop ") + name), 1u) << name;
    }
    // Everything else was cancelled with the runtime, without its stop handling.
    for (const char* name : {"yrp", "osc", "artnet", "sacn", "tcnet", "web", "relay"})
        EXPECT_EQ(h.recorder->running(name), 0) << name;
    EXPECT_EQ(h.recorder->count("stop tcnet"), 0u);
    const auto& s = *h.handle.shared;
    EXPECT_FALSE(s.yrp_listener_running || s.osc_active || s.artnet_listener_running || s.sacn_listener_running);
    EXPECT_TRUE(s.tcnet_running && s.web_server_running && s.relay_client_running);
    EXPECT_FALSE(h.handle.commands.send(msg::cmd::LaunchScreenShare{}));
}

TEST(NetworkThread, DroppingTheLastSenderEndsTheThread) {
    Harness h;
    h.send(msg::cmd::StartOscListener{"0.0.0.0", 9000});
    h.flush();
    EXPECT_TRUE(h.handle.shared->osc_active);
    h.handle.commands = core::Sender<msg::NetworkCommand>();
    h.join();
    EXPECT_EQ(h.recorder->running("osc"), 0);
    EXPECT_FALSE(h.handle.shared->osc_active);
}

TEST(NetworkThread, ListenerErrorsAreLoggedAndClearTheFlag) {
    log::ScopedCapture capture;
    Harness h({}, [](Services& s, const std::shared_ptr<Recorder>&) {
        s.osc_listener = [](msg::cmd::StartOscListener,
                            std::stop_token) -> boost::asio::awaitable<async::ServiceResult> {
            co_return std::unexpected(std::string("Address already in use"));
        };
    });
    h.send(msg::cmd::StartOscListener{"0.0.0.0", 9000});
    h.flush();
    ASSERT_TRUE(h.recorder->wait_for([&] { return !h.handle.shared->osc_active; }));
    EXPECT_TRUE(capture.contains(log::Level::Error, "OSC Listener error: Address already in use"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Starting OSC Listener (0.0.0.0:9000 requested)"));
}

// A service that could not start keeps its cause for the Settings pages until a later start
// runs or a stop ends it; services that start well keep none.
TEST(NetworkThread, FailedStartsKeepTheirCauseUntilTheServiceStartsOrStops) {
    auto fail_osc = std::make_shared<std::atomic<bool>>(true);
    Harness h({}, [fail_osc](Services& s, const std::shared_ptr<Recorder>&) {
        s.osc_listener = [fail_osc](msg::cmd::StartOscListener,
                                    std::stop_token stop) -> boost::asio::awaitable<async::ServiceResult> {
            if (fail_osc->load()) co_return std::unexpected(std::string("could not bind (Address already in use)"));
            co_await async::wait_for_stop(stop);
            co_return async::ServiceResult{};
        };
        s.tcnet_master = [](async::TcnetArgs, std::stop_token) -> boost::asio::awaitable<async::ServiceResult> {
            co_return std::unexpected(std::string("no such address"));
        };
        s.web_server = [](async::WebServerArgs args,
                          std::stop_token stop) -> boost::asio::awaitable<async::ServiceResult> {
            // The server lives on without its port and says so.
            args.report_fault("could not listen on port 8443");
            co_await async::wait_for_stop(stop);
            co_return async::ServiceResult{};
        };
    });
    auto& faults = h.handle.shared->faults;
    h.send(msg::cmd::StartOscListener{"127.0.0.1", 9000});
    h.send(msg::cmd::StartTcnet{"10.0.0.2"});
    h.send(msg::cmd::StartWebServer{8443});
    h.send(msg::cmd::StartArtnetListener{"", 0, 0, 0});
    h.flush();
    ASSERT_TRUE(h.recorder->wait_for([&] {
        return !faults.cause(Service::OscListener).empty() && !faults.cause(Service::Tcnet).empty() &&
               !faults.cause(Service::WebServer).empty();
    }));
    EXPECT_EQ(faults.cause(Service::OscListener), "could not bind (Address already in use)");
    EXPECT_EQ(faults.cause(Service::Tcnet), "no such address");
    EXPECT_EQ(faults.cause(Service::WebServer), "could not listen on port 8443");
    EXPECT_EQ(faults.cause(Service::ArtnetListener), "");

    // The port freed, the next start runs and the cause goes; a stop clears the others.
    const auto before = faults.serial();
    fail_osc->store(false);
    h.send(msg::cmd::StopOscListener{});
    h.send(msg::cmd::StartOscListener{"127.0.0.1", 9000});
    h.send(msg::cmd::StopTcnet{});
    h.send(msg::cmd::StopWebServer{});
    h.flush();
    EXPECT_EQ(faults.cause(Service::OscListener), "");
    EXPECT_TRUE(h.handle.shared->osc_active);
    EXPECT_EQ(faults.cause(Service::Tcnet), "");
    EXPECT_EQ(faults.cause(Service::WebServer), "");
    EXPECT_NE(faults.serial(), before);
}

TEST(NetworkThread, StartLogLinesNameAllInterfacesForAnEmptyAddress) {
    log::ScopedCapture capture;
    Harness h;
    h.send(msg::cmd::StartArtnetListener{"", 1, 2, 3});
    h.send(msg::cmd::StartSacnListener{"10.0.0.1", 7, 8});
    h.send(msg::cmd::StartYrpListener{"0.0.0.0", 3650, true, 2});
    h.send(msg::cmd::StartTcnet{"10.0.0.2"});
    h.flush();
    EXPECT_TRUE(capture.contains(
        log::Level::Info, "Starting Artnet Listener (all interfaces requested, subnet 1, universe 2, channel 3)"));
    EXPECT_TRUE(
        capture.contains(log::Level::Info, "Starting sACN Listener (10.0.0.1 requested, universe 7, channel 8)"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Started YRP Listener on 0.0.0.0:3650 (multicast 2)"));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Started TCNet master on 10.0.0.2"));
}

TEST(NetworkThread, LeaderPacketsNeedAListeningYrpStart) {
    Harness h;
    h.send(msg::cmd::SendYrpLeaderPacket{1, 0.0, "p"});
    h.send(msg::cmd::StartYrpListener{"0.0.0.0", 3650, false, 0});
    h.send(msg::cmd::SendYrpLeaderPacket{2, 0.0, "p"});
    h.send(msg::cmd::StartYrpListener{"127.0.0.1", 3650, false, 1});
    h.send(msg::cmd::StopYrpListener{});
    h.send(msg::cmd::SendYrpLeaderPacket{3, 0.0, "p"});  // the socket outlives the stop
    h.send(msg::cmd::StartYrpListener{"0.0.0.0", 3650, true, 0});
    h.send(msg::cmd::SendYrpLeaderPacket{4, 0.0, "p"});
    h.send(msg::cmd::StartYrpListener{"0.0.0.0", 3650, true, 2});
    h.send(msg::cmd::SendYrpLeaderPacket{5, 0.0, "p"});
    h.flush();
    EXPECT_EQ(h.recorder->count("leader 1") + h.recorder->count("leader 2") + h.recorder->count("leader 4"), 0u);
    EXPECT_EQ(h.recorder->count("leader 3"), 1u);
    EXPECT_EQ(h.recorder->count("leader 5"), 1u);
}

TEST(NetworkThread, LeaderSocketKeepsTheDefaultInterfaceWhenTheListenAddressIsNotOurs) {
    log::ScopedCapture capture;
    Harness h;
    h.send(msg::cmd::StartYrpListener{"192.0.2.1", 3650, true});
    h.send(msg::cmd::SendYrpLeaderPacket{6, 0.0, "p"});
    h.flush();
    EXPECT_TRUE(
        capture.contains(log::Level::Warn, "Failed to set the YRP leader packet's multicast interface to 192.0.2.1: "));
    EXPECT_EQ(h.recorder->count("leader 6"), 1u);
    // Loopback, the wildcard and over-long texts are not tried at all.
    h.send(msg::cmd::StartYrpListener{"127.0.0.1", 3650, true});
    h.send(msg::cmd::StartYrpListener{"0.0.0.0", 3650, true});
    h.send(msg::cmd::StartYrpListener{"192.000.002.001x", 3650, true});
    h.flush();
    std::size_t now = 0;
    for (const auto& e : capture.events())
        if (e.level == log::Level::Warn && e.message.find("multicast interface") != std::string::npos) ++now;
    EXPECT_EQ(now, 1u);
}

class FakeLink : public async::LinkPeer {
public:
    explicit FakeLink(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    boost::asio::awaitable<void> disable() override {
        r_->add("link disable");
        co_return;
    }
    void set_tempo(double beat, double bpm) override {
        r_->add("link tempo " + std::to_string(static_cast<int>(beat)) + " " + std::to_string(static_cast<int>(bpm)));
    }

private:
    std::shared_ptr<Recorder> r_;
};

boost::asio::awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>> start_fake_link(
    std::shared_ptr<Recorder> r) {
    r->add("link start");
    co_return std::make_shared<FakeLink>(r);
}

TEST(NetworkThread, LinkStartsOnceAndTempoNeedsAPeer) {
    Harness h({}, [](Services& s, const std::shared_ptr<Recorder>& rec) {
        s.start_link = [rec] { return start_fake_link(rec); };
    });
    h.send(msg::cmd::SetLinkTempo{3, 120});
    h.send(msg::cmd::EnableLink{});
    h.send(msg::cmd::EnableLink{});
    h.send(msg::cmd::SetLinkTempo{4, 128});
    h.send(msg::cmd::DisableLink{});
    h.send(msg::cmd::DisableLink{});
    h.send(msg::cmd::SetLinkTempo{5, 130});
    h.flush();
    auto events = h.recorder->events();
    std::erase(events, "launch");
    EXPECT_EQ(events, (std::vector<std::string>{"link start", "link tempo 4 128", "link disable"}));
}

TEST(NetworkThread, LinkStartThatEndsAbnormallyIsLogged) {
    log::ScopedCapture capture;
    Harness h({}, [](Services& s, const std::shared_ptr<Recorder>&) {
        s.start_link = []() -> boost::asio::awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>> {
            throw std::runtime_error("bind: address in use");
            co_return std::unexpected(std::string());
        };
    });
    h.send(msg::cmd::EnableLink{});
    h.flush();
    EXPECT_TRUE(
        capture.contains(log::Level::Error, "Ableton Link failed to start (port likely in use): bind: address in use"));
}

}  // namespace
}  // namespace nv::net::test
