// The TCNet master on real sockets, each test in its own network namespace. What arrives and
// what it holds is checked here; the cadence is covered on a manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <optional>
#include <thread>

#include "core/log.h"
#include "showctl/tcnet/master.h"
#include "showctl/tcnet/tcnet_decoder.h"
#include "testsupport/close_on_exec.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"

namespace nv::showctl::tcnet {
namespace {

namespace dec = test::tcnet;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

sockaddr_in endpoint(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

struct Datagram {
    Bytes bytes;
    std::uint16_t from_port;
};

class UdpSocket {
public:
    UdpSocket(const char* ip, std::uint16_t port, bool reuse = false)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        int on = 1;
        if (reuse) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        auto a = endpoint(ip, port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~UdpSocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    int fd() const { return fd_; }
    std::uint16_t port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    void send(const Bytes& b, const char* ip, std::uint16_t port) const {
        auto a = endpoint(ip, port);
        ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::optional<Datagram> take() const {
        Bytes buf(2048);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return Datagram{std::move(buf), ntohs(from.sin_port)};
    }

private:
    int fd_;
    bool bound_ = false;
};

using Collected = std::vector<std::vector<Datagram>>;

// Collects what arrives on each socket until `enough` holds for it or `limit` is up.
Collected collect(const std::vector<const UdpSocket*>& sockets, const std::function<bool(const Collected&)>& enough,
                  std::chrono::milliseconds limit = 5s) {
    Collected got(sockets.size());
    for (const auto deadline = SteadyClock::now() + limit; !enough(got) && SteadyClock::now() < deadline;) {
        std::vector<pollfd> fds;
        for (const UdpSocket* s : sockets) fds.push_back(pollfd{s->fd(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), 10);
        for (std::size_t i = 0; i < sockets.size(); ++i)
            while (auto d = sockets[i]->take()) got[i].push_back(std::move(*d));
    }
    return got;
}

std::size_t count_type(const std::vector<Datagram>& got, std::uint8_t type) {
    return static_cast<std::size_t>(
        std::count_if(got.begin(), got.end(), [&](const Datagram& d) { return dec::header(d.bytes).type == type; }));
}

bool wait_for_log(const log::ScopedCapture& logs, std::string_view text, std::chrono::milliseconds limit = 2000ms) {
    return nv::test::eventually(
        [&] { return logs.contains(log::Level::Info, text) || logs.contains(log::Level::Warn, text); }, limit);
}

struct RunningMaster {
    boost::asio::io_context io;
    std::stop_source stop;
    std::shared_ptr<TcnetFeed> updates = std::make_shared<TcnetFeed>(1024);
    std::shared_ptr<std::atomic<std::uint32_t>> routing = std::make_shared<std::atomic<std::uint32_t>>(kDefaultRouting);
    std::shared_ptr<std::atomic<std::uint8_t>> live = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::atomic<bool> ended{false};
    std::thread thread;

    void start(const std::string& bind_address) {
        spawn_tcnet_master(io.get_executor(),
                           TcnetMasterConfig{bind_address, updates, stop.get_token(), TcnetShared{routing, live}},
                           [this] { ended = true; });
        thread = std::thread([this] { io.run(); });
    }
    ~RunningMaster() {
        stop.request_stop();
        if (thread.joinable()) thread.join();
    }
};

TEST(TcnetMasterNet, LoopbackRunBroadcastsAndServesASlave) {
    log::ScopedCapture logs;
    UdpSocket status_capture("127.0.0.1", kStatusPort);
    UdpSocket time_capture("127.0.0.1", kTimePort);
    UdpSocket slave("127.0.0.1", 0);
    ASSERT_TRUE(status_capture.bound() && time_capture.bound() && slave.bound());

    RunningMaster m;
    ASSERT_TRUE(m.updates->push(msg::TcnetUpdate{msg::tcnet_update::Track{1, "Artist", "One"}}));
    m.start("127.0.0.1");
    ASSERT_TRUE(wait_for_log(logs, "TCNet master running, broadcast=127.0.0.1"));
    slave.send(dec::slave_opt_in(slave.port()), "127.0.0.1", kDefaultListenerPort);

    // Two rounds of OptIn with their Status packets, time packets, and the slave served once.
    auto got = collect({&status_capture, &time_capture, &slave}, [](const Collected& g) {
        const auto opt_ins = count_type(g[0], message_type::kOptIn);
        return opt_ins >= 2 && count_type(g[0], message_type::kStatus) >= 2 * opt_ins && !g[1].empty() &&
               g[2].size() >= 3;
    });
    ASSERT_TRUE(m.stop.request_stop());
    m.thread.join();
    EXPECT_TRUE(m.ended);
    EXPECT_TRUE(logs.contains(log::Level::Info, "TCNet shutting down"));
    EXPECT_TRUE(logs.contains(log::Level::Info, fmt::format("TCNet: discovered slave at 127.0.0.1:{}", slave.port())));

    EXPECT_FALSE(got[1].empty());
    for (const auto& d : got[1]) EXPECT_EQ(dec::header(d.bytes).type, message_type::kTime);

    std::size_t opt_ins = 0, statuses = 0;
    for (const auto& d : got[0]) {
        const auto h = dec::header(d.bytes);
        if (h.type == message_type::kOptIn) {
            ++opt_ins;
            EXPECT_EQ(dec::opt_in(d.bytes).listener_port, kDefaultListenerPort);
        }
        if (h.type == message_type::kStatus) ++statuses;
    }
    EXPECT_GE(opt_ins, 2u);
    EXPECT_EQ(statuses, 2 * opt_ins);  // layer 1 active: one more Status each second

    // The slave: OptIn from port 60009, then Metadata and Metrics for layer 1 from port 60002.
    const auto& to_slave = got[2];
    ASSERT_GE(to_slave.size(), 3u);
    EXPECT_EQ(to_slave[0].from_port, kUnicastOptInPort);
    EXPECT_EQ(dec::header(to_slave[0].bytes).type, message_type::kOptIn);
    EXPECT_EQ(dec::opt_in(to_slave[0].bytes).node_count, 2u);
    EXPECT_EQ(to_slave[1].from_port, kDataPort);
    EXPECT_EQ(dec::data_type(to_slave[1].bytes), data_type::kMetadata);
    EXPECT_EQ(dec::metadata(to_slave[1].bytes).title, U"One");
    EXPECT_EQ(dec::data_type(to_slave[2].bytes), data_type::kMetrics);
}

TEST(TcnetMasterNet, SocketsAreClosedOnExec) {
    ASSERT_EQ(nv::test::add_veth("nvtcx", "10.77.3.1/24"), "");
    for (const char* address : {"127.0.0.1", "10.77.3.1"}) {
        log::ScopedCapture logs;
        RunningMaster m;
        m.start(address);
        ASSERT_TRUE(wait_for_log(logs, "TCNet master running"));
        EXPECT_EQ(nv::test::sockets_kept_across_exec(), std::vector<int>{}) << address;
    }
}

TEST(TcnetMasterNet, TakenListenerPortFallsBackAndAStopRequestEndsIt) {
    log::ScopedCapture logs;
    UdpSocket squatter("127.0.0.1", kDefaultListenerPort);
    UdpSocket status_capture("127.0.0.1", kStatusPort);
    ASSERT_TRUE(squatter.bound() && status_capture.bound());

    RunningMaster m;
    m.start("127.0.0.1");
    ASSERT_TRUE(wait_for_log(logs, "TCNet listener socket: 127.0.0.1:65100 unavailable ("));
    auto got = collect({&status_capture}, [](const Collected& g) { return !g[0].empty(); });
    ASSERT_FALSE(got[0].empty());
    const auto port = dec::opt_in(got[0][0].bytes).listener_port;
    EXPECT_NE(port, kDefaultListenerPort);
    EXPECT_TRUE(logs.contains(log::Level::Warn, fmt::format("using port {} instead", port)));

    // A stop request from another thread ends the master by itself.
    m.stop.request_stop();
    EXPECT_TRUE(nv::test::eventually([&] { return m.ended.load(); }, 1000ms));
}

TEST(TcnetMasterNet, CancellingTheTaskStopsIt) {
    log::ScopedCapture logs;
    boost::asio::io_context io;
    boost::asio::cancellation_signal cancel;
    std::optional<std::expected<void, std::string>> result;
    boost::asio::co_spawn(
        io, run_tcnet_master(TcnetMasterConfig{"127.0.0.1", nullptr, {}, {}}),
        boost::asio::bind_cancellation_slot(cancel.slot(),
                                            // By reference: GCC 12 sees Boost's default-made result moved
                                            // into a by-value parameter as maybe-uninitialized.
                                            [&](std::exception_ptr e, const std::expected<void, std::string>& r) {
                                                EXPECT_FALSE(e);
                                                result = r;
                                            }));
    for (const auto end = SteadyClock::now() + 2s;
         !logs.contains(log::Level::Info, "TCNet master running") && SteadyClock::now() < end;)
        io.run_for(5ms);
    ASSERT_TRUE(logs.contains(log::Level::Info, "TCNet master running"));
    ASSERT_FALSE(result);
    boost::asio::post(io, [&] { cancel.emit(boost::asio::cancellation_type::terminal); });
    io.run_for(1s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
    EXPECT_TRUE(logs.contains(log::Level::Info, "TCNet shutting down"));
}

TEST(TcnetMasterNet, BindFailuresEndTheTaskWithTheirError) {
    const struct {
        const char* address;
        const char* line;
    } cases[] = {
        {"10.9.9.9", "TCNet error: TCNet broadcast socket: bind 10.9.9.9:0 failed: Cannot assign requested address"},
        {"not-an-address", "TCNet error: TCNet broadcast socket: bind not-an-address:0 failed: Invalid argument"},
        {"", "TCNet error: TCNet broadcast socket: bind :0 failed: Invalid argument"},
    };
    for (const auto& c : cases) {
        log::ScopedCapture logs;
        boost::asio::io_context io;
        std::stop_source stop;
        bool ended = false;
        spawn_tcnet_master(io.get_executor(), TcnetMasterConfig{c.address, nullptr, stop.get_token(), {}},
                           [&] { ended = true; });
        io.run_for(2s);
        EXPECT_TRUE(ended) << c.address;
        EXPECT_TRUE(logs.contains(log::Level::Error, c.line)) << c.address;
    }
}

TEST(TcnetMasterNet, InterfaceAddressBroadcastsAndDiscoversSlaves) {
    ASSERT_EQ(test::add_veth("tcn0", "10.77.0.1/24"), "");
    log::ScopedCapture logs;
    UdpSocket time_capture("0.0.0.0", kTimePort, true);
    UdpSocket slave("10.77.0.1", 0);
    ASSERT_TRUE(time_capture.bound() && slave.bound());

    RunningMaster m;
    m.start("10.77.0.1");
    ASSERT_TRUE(wait_for_log(logs, "TCNet master running, broadcast=255.255.255.255"));
    EXPECT_FALSE(logs.contains(log::Level::Warn, "for discovery"));
    slave.send(dec::slave_opt_in(slave.port()), "10.77.0.255", kStatusPort);  // a slave's broadcast OptIn
    auto got = collect({&time_capture, &slave}, [](const Collected& g) { return !g[0].empty() && !g[1].empty(); });

    EXPECT_TRUE(wait_for_log(logs, fmt::format("TCNet: discovered slave at 10.77.0.1:{}", slave.port())));
    ASSERT_FALSE(got[0].empty());
    for (const auto& d : got[0]) EXPECT_EQ(dec::header(d.bytes).type, message_type::kTime);
    ASSERT_FALSE(got[1].empty());
    EXPECT_EQ(dec::header(got[1][0].bytes).type, message_type::kOptIn);
}

}  // namespace
}  // namespace nv::showctl::tcnet
