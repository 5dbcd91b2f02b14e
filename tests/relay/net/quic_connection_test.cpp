// The QUIC connection against the test relay, with the real resolver and certificate verifier.
#include "relay/quic_connection.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "relay/quic_engine.h"
#include "relay_env.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using test::RelayEnv;

const udp::endpoint kNode(asio::ip::make_address("10.77.0.1"), 443);

TEST(QuicConnection, HandshakesExchangesDatagramsAndCloses) {
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}), "");
    test::TestRelay relay(env.node("10.77.0.1"));
    asio::io_context io;
    auto conn = test::run_until_done(io, ambrel_connect(kNode, test::kRoomHost));
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->has_value());
    auto& c = ***conn;
    EXPECT_EQ(format_endpoint(c.remote_address()), "10.77.0.1:443");
    ASSERT_TRUE(c.max_datagram_size().has_value());
    EXPECT_GE(*c.max_datagram_size(), 1100u);

    // A probe-shaped datagram comes back as a timing reply echoing its stamp.
    auto probe = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 1, 2, 3, 0, 0, 0, 0, 0});
    ASSERT_TRUE(c.send_datagram(probe).has_value());
    auto reply = test::run_until_done(io, c.recv_datagram(), 5000ms);
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ((**reply)[0], 0);
    EXPECT_EQ((**reply)[1], 1);

    // Oversize datagrams are refused, not queued.
    auto big = std::make_shared<std::vector<std::uint8_t>>(*c.max_datagram_size() + 1, 7);
    auto refused = c.send_datagram(big);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), DatagramRefusal::TooLarge);

    c.close(0, "bye");
    EXPECT_TRUE(c.is_closed());
    EXPECT_FALSE(c.send_datagram(probe).has_value());
}

TEST(QuicConnection, QueueDropsOldestPastItsLimit) {
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}), "");
    auto cfg = env.node("10.77.0.1");
    cfg.timing_value = [](std::uint32_t) { return std::nullopt; };
    test::TestRelay relay(cfg);
    asio::io_context io;
    auto conn = test::run_until_done(io, ambrel_connect(kNode, test::kRoomHost));
    ASSERT_TRUE(conn && conn->has_value());
    auto& c = ***conn;
    // Without running the runtime nothing leaves, so the queue fills: 1,000 + 32 bytes each.
    auto d = std::make_shared<std::vector<std::uint8_t>>(1000, 1);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(c.send_datagram(d).has_value());
    EXPECT_EQ(c.datagram_backlog(), (kDatagramQueueBytes / 1032) * 1032);
    c.close(0, "bye");
}

TEST(QuicConnection, StreamCarriesBytesAndReadsTheStatusByte) {
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}), "");
    auto cfg = env.node("10.77.0.1");
    cfg.stream_status = 0x00;
    test::TestRelay relay(cfg);
    asio::io_context io;
    auto conn = test::run_until_done(io, ambrel_connect(kNode, test::kRoomHost));
    ASSERT_TRUE(conn && conn->has_value());
    auto c = **conn;
    // Larger than one packet and than the initial congestion window.
    std::vector<std::uint8_t> body(200000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    auto status = test::run_until_done(io, [&]() -> asio::awaitable<std::optional<std::uint8_t>> {
        auto id = co_await c->open_stream();
        if (!id) co_return std::nullopt;
        auto written = co_await c->write_stream(*id, body);
        if (!written) co_return std::nullopt;
        if (!c->finish_stream(*id)) co_return std::nullopt;
        auto byte = co_await c->read_stream_byte(*id, 5s);
        c->reset_stream(*id);
        if (!byte) co_return std::nullopt;
        co_return *byte;
    }());
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(status->has_value());
    EXPECT_EQ(**status, 0x00);
    auto streams = relay.streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0].finished);
    EXPECT_EQ(streams[0].bytes, body);
    // A released stream keeps nothing (its sent bytes went with it).
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!c->engine()->streams.empty() && std::chrono::steady_clock::now() < until) io.run_one_for(10ms);
    EXPECT_TRUE(c->engine()->streams.empty());
    c->close(0, "bye");
}

// A read that gets no byte says why: the deadline, the peer's end, its reset, or the connection.
struct ReadCase {
    const char* name;
    test::StreamAnswer answer;
    bool close_connection;
    StreamReadError::Kind kind;
    std::string text;
};

class StreamRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StreamRead, TellsWhyNoByteCame) {
    const auto& c = GetParam();
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}), "");
    auto cfg = env.node("10.77.0.1");
    cfg.stream_answer = [a = c.answer](std::size_t) { return a; };
    test::TestRelay relay(cfg);
    asio::io_context io;
    auto conn = test::run_until_done(io, ambrel_connect(kNode, test::kRoomHost));
    ASSERT_TRUE(conn && conn->has_value());
    auto conn_ref = **conn;
    auto id = test::run_until_done(io, conn_ref->open_stream());
    ASSERT_TRUE(id && id->has_value());
    const std::vector<std::uint8_t> bytes(100, 1);
    ASSERT_TRUE(test::run_until_done(io, conn_ref->write_stream(**id, bytes)).value_or(std::unexpected("")));
    ASSERT_TRUE(conn_ref->finish_stream(**id));
    if (c.close_connection) {
        ASSERT_TRUE(relay.wait_for([&] { return !relay.streams().empty() && relay.streams()[0].finished; }, 5000ms));
        relay.close_all(5, "going away");
    }
    auto read = test::run_until_done(io, conn_ref->read_stream_byte(**id, 1500ms));
    ASSERT_TRUE(read.has_value());
    ASSERT_FALSE(read->has_value());
    EXPECT_EQ(read->error().kind, c.kind);
    EXPECT_EQ(read->error().text, c.text);
    conn_ref->close(0, "bye");
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamRead,
                         ::testing::Values(ReadCase{"Silence", test::StreamAnswer{.end = false}, false,
                                                    StreamReadError::Kind::TimedOut, "timed out"},
                                           ReadCase{"EndWithoutByte", test::StreamAnswer{}, false,
                                                    StreamReadError::Kind::Ended, "stream ended"},
                                           ReadCase{"Reset", test::StreamAnswer{.reset = 7}, false,
                                                    StreamReadError::Kind::Failed, "stream reset by peer (code 7)"},
                                           ReadCase{"ConnectionClosed", test::StreamAnswer{.end = false}, true,
                                                    StreamReadError::Kind::Failed, "closed by peer: 5 (going away)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuicConnection, StreamsTheRelayOpensAreShutAndNothingIsKept) {
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}), "");
    auto cfg = env.node("10.77.0.1");
    cfg.push_stream = std::vector<std::uint8_t>(5000, 0x5A);
    test::TestRelay relay(cfg);
    asio::io_context io;
    auto conn = test::run_until_done(io, ambrel_connect(kNode, test::kRoomHost));
    ASSERT_TRUE(conn && conn->has_value());
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (relay.pushed_streams_closed() == 0 && std::chrono::steady_clock::now() < until) io.run_one_for(10ms);
    EXPECT_EQ(relay.pushed_streams_closed(), 1u);
    EXPECT_TRUE((**conn)->engine()->streams.empty());
    (**conn)->close(0, "bye");
}

TEST(QuicConnection, Ipv6RemoteUsesADualStackSocket) {
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {}), "");
    test::TestRelay relay(env.node("::1"));
    asio::io_context io;
    const udp::endpoint v6(asio::ip::make_address("::1"), 443);
    auto conn = test::run_until_done(io, ambrel_connect(v6, test::kRoomHost));
    ASSERT_TRUE(conn && conn->has_value());
    EXPECT_EQ(format_endpoint((**conn)->remote_address()), "[::1]:443");
    EXPECT_EQ((**conn)->engine()->local_ep.protocol(), udp::v6());
    (**conn)->close(0, "bye");
}

struct FailureCase {
    const char* name;
    bool trust_ca;
    const char* cert_name;
    const char* alpn;
    bool silent;
    const char* server_name;
    log::Level level;
    const char* line_start;
    const char* detail;  // part of the error text
};

class QuicConnectFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(QuicConnectFailure, LogsThePartLineAndReturnsNothing) {
    const auto& p = GetParam();
    RelayEnv env;
    ASSERT_EQ(env.setup({}, {"10.77.0.1"}, p.trust_ca, p.cert_name), "");
    auto cfg = env.node("10.77.0.1");
    cfg.alpn = p.alpn;
    cfg.silent = p.silent;
    test::TestRelay relay(cfg);
    log::ScopedCapture capture;
    asio::io_context io;
    ConnectOptions options;
    options.handshake_limit = 1500ms;
    auto conn = test::run_until_done(io, ambrel_connect(kNode, p.server_name, options));
    ASSERT_TRUE(conn.has_value());
    EXPECT_FALSE(conn->has_value());
    bool found = false;
    for (const auto& e : capture.events()) {
        if (e.message.rfind(p.line_start, 0) == 0) {
            found = true;
            EXPECT_EQ(e.level, p.level) << e.message;
            EXPECT_EQ(e.target, log::kSentryIgnore) << e.message;
            EXPECT_NE(e.message.find(p.detail), std::string::npos) << e.message;
        }
    }
    EXPECT_TRUE(found);
    if (std::string(p.name) == "EmptyRoomCode") {
        EXPECT_EQ(relay.packets_seen(), 0u) << "no traffic before the check";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuicConnectFailure,
    testing::Values(FailureCase{"UntrustedCa", false, test::kRoomHost, "nembra-quic/1.0", false, test::kRoomHost,
                                log::Level::Warn, "Ambrel connect to 10.77.0.1:443 failed: ", "certificate"},
                    FailureCase{"WrongName", true, "other.relay.test", "nembra-quic/1.0", false, test::kRoomHost,
                                log::Level::Warn, "Ambrel connect to 10.77.0.1:443 failed: ", "certificate"},
                    FailureCase{"NoAlpn", true, test::kRoomHost, "h3", false, test::kRoomHost, log::Level::Warn,
                                "Ambrel connect to 10.77.0.1:443 failed: ", "120"},
                    FailureCase{"SilentNode", true, test::kRoomHost, "nembra-quic/1.0", true, test::kRoomHost,
                                log::Level::Warn, "Ambrel connect to 10.77.0.1:443 timed out", "timed out"},
                    FailureCase{"EmptyRoomCode", true, test::kRoomHost, "nembra-quic/1.0", false, ".relay.test",
                                log::Level::Warn,
                                "Ambrel connect() setup failed (10.77.0.1:443): ", "invalid server name"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::relay
