// Link switched off and on through the network thread, as Settings Apply does: the program's
// node says BYEBYE, and on again a new node joins the session it was in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"
#include "link/link_service.h"
#include "link_harness.h"
#include "net/network_thread.h"
#include "testsupport/eventually.h"

namespace {

using namespace std::chrono_literals;
using namespace nv::link::test;
using nlohmann::json;

// A link_peer session member in another namespace; its stdout lines as JSON.
class MemberProcess {
public:
    MemberProcess(const std::string& ns, const std::string& node) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execlp("ip", "ip", "netns", "exec", ns.c_str(), NV_LINK_PEER, "--node", node.c_str(), "--session-member",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
                pending.append(buf, static_cast<std::size_t>(n));
                for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(json::parse(pending.substr(0, eol), nullptr, false));
                    cv_.notify_all();
                }
            }
            ::close(fd);
        });
    }
    ~MemberProcess() {
        if (pid_ > 0) {
            (void)!::write(to_, "quit\n", 5);
            ::close(to_);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    // The first line after `from` (a line count) that `pred` accepts.
    template <typename Pred>
    std::optional<json> wait_for(Pred pred, std::size_t from = 0, std::chrono::milliseconds limit = 3s) {
        std::unique_lock lock(mutex_);
        std::optional<json> found;
        cv_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (pred(lines_[i])) {
                    found = lines_[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<json> lines_;
};

auto event(const std::string& kind) {
    return [kind](const json& l) { return l.value("event", "") == kind; };
}

TEST(LinkApply, OffSaysByeByeAndOnAgainANewNodeJoinsTheSameSession) {
    ASSERT_EQ(nv::test::add_veth("nvla", "10.75.0.1/24"), "");
    sh("ip route replace 224.0.0.0/4 dev nvla");
    PeerNamespace peer("nvla", "10.75.0.2/24");
    sh(peer.exec("ip route add 224.0.0.0/4 dev nvlap"));
    nv::log::ScopedCapture capture;
    nv::log::set_tempo_sync_level(nv::log::Level::Info);

    MemberProcess member(peer.name, "4e56000000000009");
    ASSERT_TRUE(member.wait_for([](const json& l) { return l.contains("started"); }));
    std::this_thread::sleep_for(1s);  // its session is the older one

    nv::net::Services services;
    services.start_link = nv::link::make_link_service();
    auto network = nv::net::start_network_thread(nv::net::with_stubs(std::move(services)));
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));

    auto both = [](const json& l) { return l.value("peers", 0) == 1 && l.value("session", "") == "4e56000000000009"; };
    ASSERT_TRUE(member.wait_for(both));
    const auto first = member.wait_for(event("SawPeer"));
    ASSERT_TRUE(first);
    const std::string first_node = (*first)["peer"];

    std::size_t mark = member.count();
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::DisableLink{}));
    const auto left = member.wait_for(
        [&](const json& l) { return l.value("event", "") == "PeerLeft" && l.value("peer", "") == first_node; }, mark);
    EXPECT_TRUE(left) << "no BYEBYE reached the member";
    EXPECT_TRUE(member.wait_for([](const json& l) { return l.contains("peers") && l["peers"] == 0; }, mark));
    EXPECT_TRUE(capture.contains(nv::log::Level::Info,
                                 "Disabling Link instance, sending bye-bye message for node 0x" + first_node));

    mark = member.count();
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));
    const auto again = member.wait_for(
        [&](const json& l) { return l.value("event", "") == "SawPeer" && l.value("peer", "") != first_node; }, mark);
    ASSERT_TRUE(again);
    EXPECT_NE((*again)["peer"], first_node);
    EXPECT_TRUE(member.wait_for(both, mark));

    network.commands = {};
    network.thread->join();
    nv::log::set_tempo_sync_level(nv::log::Level::Warn);
}

TEST(LinkApply, AFailedStartIsLogged) {
    // The discovery port taken by a socket without address reuse: the Link start fails.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(20808);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    nv::log::ScopedCapture capture;
    nv::net::Services services;
    services.start_link = nv::link::make_link_service();
    auto network = nv::net::start_network_thread(nv::net::with_stubs(std::move(services)));
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));
    network.commands = {};
    network.thread->join();
    ::close(fd);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error,
                                 "Failed to start Link: failed to bind Ableton Link multicast socket on "));
}

TEST(LinkApply, AStartWhoseTopologyWatchCannotStartFailsAndTheNetworkThreadGoesOn) {
    nv::log::ScopedCapture capture;
    nv::link::LinkSessionOptions options;
    options.discovery.messenger.topology = []() -> std::expected<std::shared_ptr<nv::link::TopologyMonitor>, nv::link::Error> {
        // What starting a thread at the process's thread limit throws.
        throw std::system_error(EAGAIN, std::generic_category(), "Link topology");
    };
    nv::net::Services services;
    services.start_link = nv::link::make_link_service(options);
    auto network = nv::net::start_network_thread(nv::net::with_stubs(std::move(services)));
    const std::string failed = "Failed to start Link: Link IO startup failed: Link topology: ";
    auto failures = [&] {
        std::size_t n = 0;
        for (const auto& e : capture.events()) n += e.level == nv::log::Level::Error && e.message.starts_with(failed);
        return n;
    };
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));
    ASSERT_TRUE(nv::test::eventually([&] { return failures() == 1; }, 5s));
    EXPECT_EQ(threads_named("Link IO"), 0);
    // The next command is handled: a second start, failing the same way.
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));
    ASSERT_TRUE(nv::test::eventually([&] { return failures() == 2; }, 5s));
    network.commands = {};
    network.thread->join();
}

TEST(LinkApply, DisableAndExitReturnWhenTheLinkRuntimeHasEnded) {
    nv::log::ScopedCapture capture;
    nv::log::set_tempo_sync_level(nv::log::Level::Info);
    auto armed = std::make_shared<std::atomic<bool>>(false);
    nv::link::LinkSessionOptions options;
    // A failure outside any task on "Link IO": the next tempo's publish ends its runtime.
    options.on_status = [armed](const nv::link::LinkStatus&) {
        if (armed->exchange(false)) throw std::runtime_error("publish failed");
    };
    nv::net::Services services;
    services.start_link = nv::link::make_link_service(options);
    auto network = nv::net::start_network_thread(nv::net::with_stubs(std::move(services)));
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));
    ASSERT_TRUE(nv::test::eventually([&] { return capture.contains(nv::log::Level::Info, "Link started: node "); }, 5s));
    ASSERT_GT(threads_named("Link IO"), 0);
    *armed = true;
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::SetLinkTempo{0.0, 125.0}));
    ASSERT_TRUE(nv::test::eventually([&] { return !*armed && threads_named("Link IO") == 0; }, 5s));

    ASSERT_TRUE(network.commands.send(nv::msg::cmd::DisableLink{}));
    ASSERT_TRUE(nv::test::eventually(
        [&] { return capture.contains(nv::log::Level::Info, "Disabling Link instance, sending bye-bye message for node "); },
        5s));
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::EnableLink{}));  // handled after the disable: a new start
    auto starts = [&] {
        std::size_t n = 0;
        for (const auto& e : capture.events()) n += e.message.starts_with("Link started: node ");
        return n;
    };
    ASSERT_TRUE(nv::test::eventually([&] { return starts() == 2; }, 5s));
    *armed = true;
    ASSERT_TRUE(network.commands.send(nv::msg::cmd::SetLinkTempo{0.0, 126.0}));
    ASSERT_TRUE(nv::test::eventually([&] { return !*armed && threads_named("Link IO") == 0; }, 5s));
    network.commands = {};  // exit with the runtime gone
    network.thread->join();
    nv::log::set_tempo_sync_level(nv::log::Level::Warn);
}

}  // namespace
