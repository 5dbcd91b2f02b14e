// The YRP services registered with a real network thread: leader packets to the group, a
// requested waveform in 8 ms steps that reassembles to the cache file, and one transfer per
// requester and key. Everything stays on lo inside a private namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "../packets.h"
#include "core/log.h"
#include "net/network_thread.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tshark.h"
#include "yrp/reassembly.h"
#include "yrp/services.h"
#include "yrp/waveform_sender.h"
#include "yrp_wire/datagrams.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kListenPort = 37651;
const std::string kKey = "00112233445566778899aabbccddeeff";

int bound_socket(std::uint16_t port, bool group = false) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(group ? INADDR_ANY : INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (group) {
        ip_mreq m{};
        m.imr_multiaddr.s_addr = htonl(0xEF000001);
        m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);
    }
    timeval tv{0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

std::uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::optional<Bytes> receive(int fd) {
    Bytes buf(65536);
    const auto n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string python_decode_leader(const Bytes& datagram) {
    const char* src = std::getenv("NV_SOURCE_DIR");
    std::string hex;
    for (auto b : datagram) hex += fmt::format("{:02x}", b);
    const std::string cmd =
        "/usr/bin/python3 '" + std::string(src ? src : ".") + "/tests/yrp/net/yrp_peer.py' leader " + hex;
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

class YrpServicesNet : public ::testing::Test {
protected:
    void SetUp() override {
        auto [tx, rx] = core::make_channel<msg::YrpEvent>();
        events = std::move(rx);
        net::Services services;
        YrpServiceOptions options;
        options.config_dir = [dir = config.path()] { return std::optional(dir); };
        options.join_period = 50ms;
        auto yrp = make_yrp_services(std::move(tx), options);
        services.yrp_listener = std::move(yrp.listener);
        services.send_yrp_leader_packet = std::move(yrp.send_leader_packet);
        services.send_waveform_packet = std::move(yrp.send_waveform_packet);
        net::NetworkOptions net_options;
        net_options.cache_dir = [dir = config.path() / "cache"] { return std::optional(dir); };
        std::filesystem::create_directories(config / "cache");
        handle = net::start_network_thread(std::move(services), net_options);
    }
    void TearDown() override {
        (void)handle.commands.send(msg::cmd::StopAllTasks{});
        handle.commands = {};
        handle.thread->join();
    }
    void send(msg::NetworkCommand c) { ASSERT_TRUE(handle.commands.send(std::move(c))); }
    std::vector<msg::YrpEvent> take(std::size_t n, std::chrono::milliseconds timeout = 3s) {
        std::vector<msg::YrpEvent> out;
        const auto until = Clock::now() + timeout;
        while (out.size() < n && Clock::now() < until)
            if (auto e = events.recv_timeout(20ms)) out.push_back(std::move(*e));
        return out;
    }

    nv::test::TempDir config;
    core::Receiver<msg::YrpEvent> events;
    net::NetworkHandle handle;
};

TEST_F(YrpServicesNet, LeaderPacketsGoToTheGroupOnlyWhileMulticastIsOn) {
    const int group = bound_socket(3650, true);
    send(msg::cmd::StartYrpListener{"127.0.0.1", kListenPort, false, 0});
    send(msg::cmd::SendYrpLeaderPacket{3, 12.25, "Show"});
    EXPECT_FALSE(receive(group)) << "mode Off: no leader socket";

    send(msg::cmd::StartYrpListener{"127.0.0.1", kListenPort, true, 1});
    send(msg::cmd::SendYrpLeaderPacket{3, 12.25, "Show"});
    send(msg::cmd::SendYrpLeaderPacket{0, 0.0, ""});
    auto first = receive(group);
    auto second = receive(group);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(python_decode_leader(*first), "leader " + std::string(64, '0') + " True 0 1 3 12.25 'Show'\n");
    EXPECT_EQ(python_decode_leader(*second), "leader " + std::string(64, '0') + " True 0 1 0 0.0 ''\n");
    ::close(group);
}

TEST_F(YrpServicesNet, RequestedWaveformArrivesInChunksEightMillisecondsApart) {
    Bytes file(6000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13);
    nv::test::write_file(config / "cache" / (kKey + ".rwf"), std::string(file.begin(), file.end()));
    const int sink = bound_socket(0);
    log::ScopedCapture capture;
    send(msg::cmd::StartYrpListener{"127.0.0.1", kListenPort, true, 1});
    // The second request for the same requester and key finds the first still running.
    send(msg::cmd::SendWaveformData{kKey, "127.0.0.1", port_of(sink)});
    send(msg::cmd::SendWaveformData{kKey, "127.0.0.1", port_of(sink)});
    // A requester outside the listen subnet (127.0.0.0/8) gets nothing.
    send(msg::cmd::SendWaveformData{kKey, "10.9.9.9", 3650});
    send(msg::cmd::SendWaveformData{kKey, "localhost", 3650});

    std::vector<Clock::time_point> times;
    ReassemblyTables receiver;
    std::optional<CompletedTransfer> done;
    std::size_t datagrams = 0;
    while (auto d = receive(sink)) {
        times.push_back(Clock::now());
        ++datagrams;
        auto p = yrp_wire::YrpDataPacket::deserialize(std::span(*d).subspan(1));
        ASSERT_TRUE(p);
        if (auto r = receiver.offer(TransferType::Waveform, std::move(*p), 1, Clock::time_point{})) done = std::move(r);
    }
    ASSERT_TRUE(done);
    auto waveform = yrp_wire::WaveformData::deserialize(done->payload);
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveform->data, file);
    EXPECT_FALSE(waveform->replace);
    EXPECT_EQ(datagrams, yrp_wire::chunk_count(done->payload.size())) << "one transfer, not two";
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times.back() - times.front(), (times.size() - 1) * 8ms - 2ms);
    EXPECT_TRUE(capture.contains(log::Level::Info, "outside the listen subnet"));
    EXPECT_TRUE(
        capture.contains(log::Level::Error, "Invalid UDP target address localhost: invalid socket address syntax"));
    ::close(sink);
}

TEST_F(YrpServicesNet, AWaveformSentToTheListenerBecomesAReadyEvent) {
    nv::test::write_file(config / "cache" / (kKey + ".rwf"), "peaks");
    log::ScopedCapture capture;
    send(msg::cmd::StartYrpListener{"127.0.0.1", kListenPort, true, 1});
    // The listener starts its join task once it is bound and joined.
    ASSERT_TRUE(nv::test::eventually([&] { return capture.contains(log::Level::Info, "Join-send: 127.0.0.1:0 -> "); }));
    send(msg::cmd::SendWaveformData{kKey, "127.0.0.1", kListenPort});
    auto got = take(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, msg::YrpEventKind(msg::yrp_event::SourceSeen{"127.0.0.1"}));
    EXPECT_EQ(got[1].kind, msg::YrpEventKind(msg::yrp_event::WaveformReady{kKey}));
    EXPECT_EQ(got[1].source_id, 0x7F000001u);
    EXPECT_EQ(nv::test::read_file(config / "cache" / (kKey + ".rwf")), "peaks") << "kept: sent without Replace";
}

// tshark on lo for a few seconds; one line per packet: time|destination|port|payload hex.
class Capture {
public:
    Capture(std::string filter, int seconds) {
        const std::string cmd = "tshark -l -n -i lo -f '" + filter + "' -a duration:" + std::to_string(seconds) +
                                " -T fields -E separator='|' -e frame.time_epoch -e ip.dst -e udp.dstport "
                                "-e udp.payload > '" +
                                out_.string() + "' 2> '" + err_.string() + "'";
        runner_ = std::thread([cmd] { (void)nv::test::run_command(cmd); });
        (void)nv::test::eventually(
            [&] { return nv::test::read_file(err_).find(nv::test::kTsharkCapturing) != std::string::npos; }, 10s);
    }
    ~Capture() {
        if (runner_.joinable()) runner_.join();
    }
    struct Packet {
        double time = 0;
        std::string destination;
        std::uint16_t port = 0;
        Bytes payload;
    };
    std::vector<Packet> packets() {
        runner_.join();
        std::vector<Packet> out;
        std::istringstream lines(nv::test::read_file(out_));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string time, dst, port, hex;
            std::getline(fields, time, '|');
            std::getline(fields, dst, '|');
            std::getline(fields, port, '|');
            std::getline(fields, hex, '|');
            Packet p{std::stod(time), dst, static_cast<std::uint16_t>(std::stoi(port)), {}};
            hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                p.payload.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            out.push_back(std::move(p));
        }
        return out;
    }

private:
    nv::test::TempDir dir_;
    std::filesystem::path out_ = dir_ / "packets.txt";
    std::filesystem::path err_ = dir_ / "tshark.err";
    std::thread runner_;
};

TEST_F(YrpServicesNet, TsharkSeesJoinLeaderAndWaveformPackets) {
    Bytes file(4000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    nv::test::write_file(config / "cache" / (kKey + ".rwf"), std::string(file.begin(), file.end()));
    const int sink = bound_socket(0);
    const std::uint16_t sink_port = port_of(sink);
    Capture capture("udp and (dst port 7000 or dst port 3650 or dst port " + std::to_string(sink_port) + ")", 3);
    send(msg::cmd::StartYrpListener{"127.0.0.1", kListenPort, true, 1});
    send(msg::cmd::SendYrpLeaderPacket{2, 61.5, "Capture"});
    send(msg::cmd::SendWaveformData{kKey, "127.0.0.1", sink_port});
    const auto packets = capture.packets();
    ::close(sink);

    std::size_t joins = 0;
    std::vector<Bytes> leaders;
    std::vector<double> chunk_times;
    ReassemblyTables receiver;
    std::optional<CompletedTransfer> done;
    for (const auto& p : packets) {
        if (p.port == 7000) {
            EXPECT_EQ(p.destination, "127.0.0.1");
            EXPECT_EQ(p.payload, Bytes{0x09});
            ++joins;
        } else if (p.port == 3650) {
            EXPECT_EQ(p.destination, "239.0.0.1");
            leaders.push_back(p.payload);
        } else {
            chunk_times.push_back(p.time);
            auto d = yrp_wire::YrpDataPacket::deserialize(std::span(p.payload).subspan(1));
            ASSERT_TRUE(d);
            if (auto r = receiver.offer(TransferType::Waveform, std::move(*d), 1, Clock::time_point{}))
                done = std::move(r);
        }
    }
    EXPECT_GE(joins, 2u);
    ASSERT_EQ(leaders.size(), 1u);
    EXPECT_EQ(python_decode_leader(leaders[0]), "leader " + std::string(64, '0') + " True 0 1 2 61.5 'Capture'\n");
    ASSERT_TRUE(done);
    EXPECT_EQ(yrp_wire::WaveformData::deserialize(done->payload)->data, file);
    ASSERT_GE(chunk_times.size(), 3u);
    for (std::size_t i = 1; i < chunk_times.size(); ++i)
        EXPECT_GE(chunk_times[i] - chunk_times[i - 1], 0.0075) << "chunk " << i;
}

}  // namespace
}  // namespace nv::yrp
