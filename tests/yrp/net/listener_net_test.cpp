// The YRP listener on real sockets, inside a private network namespace. An independent sender
// (python3-msgpack) runs in a second namespace joined by a veth pair, so it has an address of
// its own inside (10.79.0.2) and outside (10.80.0.2) the listen subnet 10.79.0.1/24.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <deque>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "../packets.h"
#include "async/channel.h"
#include "async/ring_and_channel.h"
#include "core/log.h"
#include "testsupport/eventually.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"
#include "yrp/listener.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
using nv::test::eventually;
using test::Bytes;
namespace ev = msg::yrp_event;

std::string peer_script() {
    const char* src = std::getenv("NV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/yrp/net/yrp_peer.py";
}

// Runs the python peer in a namespace of its own, on the far end of the veth pair yv0/yv0p.
// Returns what it printed. The pair goes away with that namespace: one run per test.
std::string run_peer(const std::string& args) {
    nv::test::TempDir dir;
    const std::string ready = (dir / "ready").string();
    const std::string out = (dir / "out").string();
    const std::string script = "touch '" + ready +
                               "'; while ! ip link show yv0p >/dev/null 2>&1; do sleep 0.02; done; "
                               "ip link set lo up && ip addr add 10.79.0.2/24 dev yv0p && "
                               "ip addr add 10.80.0.2/24 dev yv0p && ip link set yv0p up && "
                               "ip route add 224.0.0.0/4 dev yv0p && sleep 0.2 && /usr/bin/python3 '" +
                               peer_script() + "' " + args + " > '" + out + "'";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/unshare", "unshare", "-n", "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    (void)eventually([&] { return std::filesystem::exists(ready); }, 5s);
    EXPECT_EQ(nv::test::run_command("ip link set yv0p netns " + std::to_string(pid)), 0);
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer " << args;
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void add_peer_link() {
    ASSERT_EQ(nv::test::add_veth("yv0", "10.79.0.1/24"), "");
    // A way back to the outside address, so the reverse-path filter keeps its datagrams.
    ASSERT_EQ(nv::test::run_command("ip route add 10.80.0.0/24 dev yv0"), 0);
}

// One listener on its own runtime thread, stopped through its stop source. Construction returns
// once the listener is bound and joined (it publishes its subnet then), or has ended.
class Listener {
public:
    Listener(msg::cmd::StartYrpListener args, YrpListenerContext context = {}) {
        auto [tx, rx] = core::make_channel<msg::YrpEvent>();
        context.events = std::move(tx);
        // The deck-events consumer's two inputs: the datagrams' ring and the ready events' channel.
        if (!context.ring) context.ring = std::make_shared<YrpEventRing>(kYrpEventRingCapacity);
        events.emplace(context.ring, std::move(rx));
        if (!context.config_dir) context.config_dir = [dir = config.path()] { return std::optional(dir); };
        if (!context.subnet) context.subnet = std::make_shared<ListenSubnet>();
        const auto subnet = context.subnet;
        boost::asio::co_spawn(io_, yrp_listener(std::move(args), stop_.get_token(), std::move(context)),
                              [this](std::exception_ptr, async::ServiceResult r) {
                                  result = r;
                                  ended = true;
                              });
        thread_ = std::thread([this] { io_.run(); });
        EXPECT_TRUE(eventually([&] { return subnet->get().has_value() || ended.load(); }));
    }
    ~Listener() {
        stop();
        io_.stop();
        thread_.join();
    }
    void stop() { stop_.request_stop(); }
    // Keeps the listener's thread busy for `d`, as a late wake-up or a long tick would.
    void hold(std::chrono::milliseconds d) {
        boost::asio::post(io_, [d] { std::this_thread::sleep_for(d); });
    }
    bool wait_end() {
        return eventually([&] { return ended.load(); }, 2s);
    }
    std::vector<msg::YrpEvent> take(std::size_t n, std::chrono::milliseconds timeout = 3s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (pending_.size() < n && std::chrono::steady_clock::now() < until)
            (void)events->receive([&](msg::YrpEvent e) { pending_.push_back(std::move(e)); }, {}, 20ms);
        const auto count = std::min(n, pending_.size());
        std::vector<msg::YrpEvent> out(std::make_move_iterator(pending_.begin()),
                                       std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(count)));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return out;
    }

    nv::test::TempDir config;
    std::optional<async::RingAndChannel<msg::YrpEvent>> events;
    std::atomic<bool> ended{false};
    async::ServiceResult result;

private:
    std::deque<msg::YrpEvent> pending_;  // taken together with earlier ones, not asked for yet
    boost::asio::io_context io_;
    std::stop_source stop_;
    std::thread thread_;
};

int udp_socket(const char* address, std::uint16_t port, bool reuse = false) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address << ":" << port;
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void send_to(int fd, const Bytes& datagram, const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    ASSERT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(datagram.size()));
}

struct Received {
    Bytes bytes;
    std::string from;
};

std::optional<Received> receive(int fd) {
    Bytes buf(65536);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const auto n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return Received{std::move(buf), text};
}

constexpr std::uint16_t kPort = 37650;

TEST(YrpListenerNet, IndependentSenderBecomesEventsAndTheSubnetFilterHolds) {
    add_peer_link();
    Listener l(msg::cmd::StartYrpListener{"10.79.0.1", kPort, false, 0});
    const std::string port = std::to_string(kPort);
    run_peer("send 10.79.0.2 10.79.0.1 " + port + " + outside 10.80.0.2 10.79.0.1 " + port);
    auto inside = l.take(7);
    ASSERT_EQ(inside.size(), 7u);
    for (const auto& e : inside) EXPECT_EQ(e.source_id, 0x0A4F0002u);
    EXPECT_EQ(inside[0].kind, msg::YrpEventKind(ev::SourceSeen{"10.79.0.2"}));
    EXPECT_EQ(inside[1].kind, msg::YrpEventKind(ev::Mixer{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 1, "Playing"}));
    const auto& t = std::get<ev::Time>(inside[2].kind);
    EXPECT_EQ(t.position, 12.5);
    EXPECT_EQ(t.bpm, 128.0);
    EXPECT_EQ(t.player, 3);
    EXPECT_EQ(t.beat, 2);
    EXPECT_EQ(t.ord, std::optional<std::uint8_t>(7));
    EXPECT_EQ(inside[3].kind, msg::YrpEventKind(ev::Metadata{3, "Ünïcødé ♫", "A", "", "/m/x.mp3"}));
    EXPECT_EQ(inside[4].kind, msg::YrpEventKind(ev::DeckEvent{2, "Beat", {1.0, 2.5}}));
    EXPECT_EQ(inside[5].kind, msg::YrpEventKind(ev::WaveformRequest{4}));
    EXPECT_EQ(inside[6].kind, msg::YrpEventKind(ev::Chat{test::text_bytes("hi")}));

    // From outside the subnet only the chat message gets through, and nobody is announced.
    auto outside = l.take(2, 1s);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].source_id, 0x0A500002u);
    EXPECT_EQ(outside[0].kind, msg::YrpEventKind(ev::Chat{test::text_bytes("out")}));
}

TEST(YrpListenerNet, BroadcastModeForwardsOnceAndNeverItsOwn) {
    add_peer_link();
    Listener l(msg::cmd::StartYrpListener{"10.79.0.1", kPort, true, 2});
    // A member of the group on this host: without IP_MULTICAST_ALL off, the listener would get
    // its own forwards back through it.
    const int member = udp_socket("0.0.0.0", kPort + 1);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = htonl(0xEF000001);
    m.imr_interface.s_addr = htonl(0x0A4F0001);
    ASSERT_EQ(::setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);
    const auto forwarded = run_peer("forward 10.79.0.2 10.79.0.1 " + std::to_string(kPort));
    EXPECT_EQ(forwarded, "0306\n") << "only the peer's datagram, once";
    // The forwarded copy did not come back in: one request each, no more.
    auto events = l.take(3, 1s);
    std::vector<msg::YrpEventKind> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<msg::YrpEventKind>{ev::SourceSeen{"10.79.0.2"}, ev::WaveformRequest{6}}));
    ::close(member);
}

TEST(YrpListenerNet, JoinPacketsGoToTheSubnetAndStopWithTheListener) {
    add_peer_link();
    const int sink = udp_socket("0.0.0.0", 7000);
    YrpListenerContext context;
    context.join_period = 50ms;
    {
        log::ScopedCapture capture;
        Listener l(msg::cmd::StartYrpListener{"10.79.0.1", kPort, true, 1}, std::move(context));
        for (int i = 0; i < 3; ++i) {
            auto r = receive(sink);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->bytes, Bytes{0x09});
            EXPECT_EQ(r->from, "10.79.0.1");
        }
        EXPECT_TRUE(capture.contains(log::Level::Info, "Join-send: 10.79.0.1:0 -> 10.79.0.255:7000 (broadcast=true)"));
        l.stop();
        ASSERT_TRUE(l.wait_end());
        EXPECT_TRUE(l.result.has_value());
        while (receive(sink)) {
        }
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(receive(sink)) << "the join task ended with its listener";
    }
    ::close(sink);
}

TEST(YrpListenerNet, StartFailuresEndTheListenerAtOnce) {
    struct Case {
        const char* ip;
        const char* error;
    };
    const Case cases[] = {
        {"192.168.01.20", "Invalid IP address: invalid IPv4 address syntax"},
        {"192.168.1.300", "Invalid IP address: invalid IPv4 address syntax"},
        {"0192.168.100.20", "Invalid IP address: invalid IPv4 address syntax"},
        {"10.1.2.3", "No interface found with IP 10.1.2.3 to look up netmask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        Listener l(msg::cmd::StartYrpListener{c.ip, kPort, true, 1});
        ASSERT_TRUE(l.wait_end());
        ASSERT_FALSE(l.result.has_value());
        EXPECT_EQ(l.result.error(), c.error);
    }
    // The port in use: a plain bind fails with the system's text; Listen falls back with a warning.
    const int holder = udp_socket("0.0.0.0", kPort);
    log::ScopedCapture capture;
    Listener off(msg::cmd::StartYrpListener{"", kPort, false, 0});
    ASSERT_TRUE(off.wait_end());
    EXPECT_EQ(off.result.error(), "Address already in use");
    Listener listen(msg::cmd::StartYrpListener{"", kPort, true, 1});
    ASSERT_TRUE(listen.wait_end());
    EXPECT_TRUE(capture.contains(log::Level::Warn, "Could not bind 0.0.0.0:37650 for multicast listen ("));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "); falling back to 0.0.0.0:37650"));
    ::close(holder);
}

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A position anchors where it reached this machine: one that waits in the socket while the
// listener's thread is held is stamped with the kernel's receive time, not with the late read.
TEST(YrpListenerNet, ADatagramReadLateIsStampedWhenItArrived) {
    Listener l(msg::cmd::StartYrpListener{"", kPort, false, 0});
    const int s = udp_socket("127.0.0.1", 0);
    send_to(s, test::with_kind(1, test::time_record(1, std::nullopt, 1.0)), "127.0.0.1", kPort);
    ASSERT_EQ(l.take(2).size(), 2u);  // SourceSeen and the time
    // Held for less than the stamp's bound, which is about what the ring holds of a flood.
    l.hold(100ms);
    std::this_thread::sleep_for(20ms);  // the hold has begun
    const auto sent = steady_now_ns();
    send_to(s, test::with_kind(1, test::time_record(1, std::nullopt, 2.0)), "127.0.0.1", kPort);
    auto events = l.take(1);
    const auto read = steady_now_ns();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ev::Time>(events[0].kind).position, 2.0);
    ASSERT_GE(read - sent, 50'000'000) << "the listener was not held";
    EXPECT_LT(std::abs(events[0].received_ns - sent), 20'000'000)
        << "stamped " << (events[0].received_ns - sent) / 1e6 << " ms after the send";
    ::close(s);
}

// A wall clock stepped forward half a second makes every waiting datagram's kernel stamp look half a
// second old: longer than any datagram waits for the listener, so it is read as now, and the
// position is not anchored half a second early.
TEST(YrpListenerNet, AWallClockStepIsNotTakenForWaiting) {
    struct SteppedClock final : core::Clock {
        std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
        std::chrono::system_clock::time_point system_now() const override {
            return std::chrono::system_clock::now() + 500ms;
        }
    } clock;
    YrpListenerContext context;
    context.clock = &clock;
    Listener l(msg::cmd::StartYrpListener{"", kPort, false, 0}, context);
    const int s = udp_socket("127.0.0.1", 0);
    const auto sent = steady_now_ns();
    send_to(s, test::with_kind(1, test::time_record(1, std::nullopt, 2.0)), "127.0.0.1", kPort);
    auto events = l.take(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_LT(std::abs(events[1].received_ns - sent), 50'000'000)
        << "stamped " << (events[1].received_ns - sent) / 1e6 << " ms after the send";
    EXPECT_LT(std::chrono::milliseconds(kStampMaxAge).count(), 500);
    ::close(s);
}

// A flood the consumer cannot take is dropped and counted at the listener, never queued: a ring
// of four holds the first four events in order, and every other is counted.
TEST(YrpListenerNet, WhatTheFullRingCannotHoldIsDroppedAndCounted) {
    YrpListenerContext context;
    context.ring = std::make_shared<YrpEventRing>(4);
    const auto ring = context.ring;
    Listener l(msg::cmd::StartYrpListener{"", kPort, false, 0}, context);
    const int s = udp_socket("127.0.0.1", 0);
    constexpr int kSent = 3 * static_cast<int>(kDatagramBatch);
    for (int i = 0; i < kSent; ++i)
        send_to(s, test::with_kind(1, test::time_record(1, std::nullopt, double(i))), "127.0.0.1", kPort);
    // SourceSeen and a time for the first; a time for each after it.
    std::uint64_t dropped = 0;
    EXPECT_TRUE(eventually([&] { return (dropped += ring->take_dropped()) == kSent + 1 - 4; }));
    auto events = l.take(4, 200ms);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, msg::YrpEventKind(ev::SourceSeen{"127.0.0.1"}));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(std::get<ev::Time>(events[i].kind).position, double(i - 1));
    ::close(s);
}

// Storing a finished transfer never holds up receiving: with the files pool busy, later datagrams
// still become events, and the ready event follows once the file is in place.
TEST(YrpListenerNet, ABusyDiskNeverHoldsTheReceiveLoopUp) {
    YrpListenerContext context;
    context.files = std::make_shared<boost::asio::thread_pool>(1);
    std::promise<void> release;
    boost::asio::post(*context.files, [busy = release.get_future().share()] { busy.wait(); });
    Listener l(msg::cmd::StartYrpListener{"", kPort, false, 0}, context);
    const int s = udp_socket("127.0.0.1", 0);
    const std::string key = "00112233445566778899aabbccddeeff";
    const yrp_wire::Hash32 hash = test::hash_of(key);
    const Bytes grid = test::beatgrid_payload(hash, 8, 30);
    for (const auto& c : test::chunk_datagrams("beatgrid", hash, grid, 200)) send_to(s, c, "127.0.0.1", kPort);
    send_to(s, test::with_kind(1, test::time_record(1, std::nullopt, 3.0)), "127.0.0.1", kPort);
    auto events = l.take(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, msg::YrpEventKind(ev::SourceSeen{"127.0.0.1"}));
    EXPECT_EQ(std::get<ev::Time>(events[1].kind).position, 3.0);
    EXPECT_FALSE(std::filesystem::exists(l.config / "cache" / (key + ".bg")));
    release.set_value();
    events = l.take(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, msg::YrpEventKind(ev::BeatgridReady{key}));
    EXPECT_TRUE(std::filesystem::exists(l.config / "cache" / (key + ".bg")));
}

TEST(YrpListenerNet, ChunkTransfersBecomeCacheFilesAndReadyEvents) {
    Listener l(msg::cmd::StartYrpListener{"", kPort, false, 0});
    const int s = udp_socket("127.0.0.1", 0);
    const std::string key = "00112233445566778899aabbccddeeff";
    const yrp_wire::Hash32 hash = test::hash_of(key);
    Bytes wave(3000);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint8_t>(i);
    const Bytes payload = *yrp_wire::WaveformData::serialize(yrp_wire::WaveformData{hash, wave, true});
    auto chunks = test::chunk_datagrams("waveform", hash, payload, 700);
    // Out of order, with a repeat of the first chunk.
    std::reverse(chunks.begin(), chunks.end());
    chunks.insert(chunks.begin() + 2, chunks.back());
    for (const auto& c : chunks) send_to(s, c, "127.0.0.1", kPort);
    auto events = l.take(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, msg::YrpEventKind(ev::WaveformReady{key}));
    EXPECT_EQ(nv::test::read_file(l.config / "cache" / (key + ".rwf")), std::string(wave.begin(), wave.end()));

    // A transfer that restarts with a new payload halfway: the new payload wins.
    const Bytes grid_old = test::beatgrid_payload(hash, 8, 30);
    const Bytes grid_new = test::beatgrid_payload(hash, 9, 40);
    auto old_chunks = test::chunk_datagrams("beatgrid", hash, grid_old, 200);
    send_to(s, old_chunks[0], "127.0.0.1", kPort);
    for (const auto& c : test::chunk_datagrams("beatgrid", hash, grid_new, 200)) send_to(s, c, "127.0.0.1", kPort);
    events = l.take(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, msg::YrpEventKind(ev::BeatgridReady{key}));
    EXPECT_EQ(nv::test::read_file(l.config / "cache" / (key + ".bg")), std::string(grid_new.begin(), grid_new.end()));

    // Incomplete: no file and no event.
    const Bytes cues(900, 0x90);
    auto cue_chunks = test::chunk_datagrams("cues", hash, cues, 200);
    cue_chunks.pop_back();
    for (const auto& c : cue_chunks) send_to(s, c, "127.0.0.1", kPort);
    EXPECT_TRUE(l.take(1, 300ms).empty());
    EXPECT_FALSE(std::filesystem::exists(l.config / "cache" / (key + ".cues")));
    ::close(s);
}

}  // namespace
}  // namespace nv::yrp
