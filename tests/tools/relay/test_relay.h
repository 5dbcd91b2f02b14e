#pragma once
// A relay node for tests: a QUIC server on the same libraries as the client, on its own thread.
// It answers probes with scripted timing replies, greets each connection with scripted
// datagrams, can stay silent, and records every datagram and stream byte it receives.
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nv::test {

// How the relay answers one client stream.
struct StreamAnswer {
    std::optional<std::uint8_t> status;  // nothing: no status byte
    bool end = true;                     // ends its side after the status (or with none)
    // Answers once this many bytes have arrived; 0: at the client's end of the stream.
    std::size_t after_bytes = 0;
    bool stop_reading = false;           // also asks the client to stop sending (code 0)
    std::optional<std::uint64_t> reset;  // resets the stream with this code instead
};

struct TestRelayConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 443;
    std::string cert_file, key_file;  // PEM
    std::string alpn = "nembra-quic/1.0";
    bool silent = false;  // reads and never answers
    // The relay value for a probe's echo; nothing: no reply. Unset: replies with the echo.
    std::function<std::optional<std::uint32_t>(std::uint32_t echo)> timing_value;
    // Sent on every connection once its handshake is done.
    std::vector<std::vector<std::uint8_t>> greeting;
    std::uint64_t max_datagram_frame_size = 65535;
    // Answers each finished client stream with this one byte and its own end; nothing: no answer.
    std::optional<std::uint8_t> stream_status;
    // Answers the n-th client stream (0 first, over all connections); set, it replaces stream_status.
    // A default StreamAnswer with `end` false is a relay that never answers.
    std::function<StreamAnswer(std::size_t n)> stream_answer;
    // Opened by the relay on every connection after its handshake, carrying these bytes.
    std::vector<std::uint8_t> push_stream;
};

struct RelayStream {
    std::size_t connection = 0;
    std::int64_t id = 0;
    std::vector<std::uint8_t> bytes;
    bool finished = false;
    std::chrono::steady_clock::time_point opened_at;  // its first bytes
    std::optional<std::chrono::steady_clock::time_point> answered_at;
    std::optional<std::uint64_t> reset_code;  // the client reset it with this code
};

struct RelayDatagram {
    std::size_t connection = 0;  // index in connection order
    std::chrono::steady_clock::time_point at;
    std::vector<std::uint8_t> bytes;
};

class TestRelay {
public:
    explicit TestRelay(TestRelayConfig config);
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    boost::asio::ip::udp::endpoint endpoint() const;
    std::vector<RelayDatagram> datagrams() const;
    std::size_t handshakes() const;
    std::vector<RelayStream> streams() const;
    // Streams the relay opened that have ended on both sides.
    std::size_t pushed_streams_closed() const;
    std::size_t packets_seen() const;
    // Sends on every open connection (from the relay's thread).
    void send_to_all(std::vector<std::uint8_t> bytes);
    // Closes every open connection with an application code and reason.
    void close_all(std::uint64_t code, std::string reason);
    // Waits (polling) until `pred()` holds or `limit` passes.
    bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A throw-away CA and a node certificate signed by it, made with openssl in `dir`:
// ca.pem, node.pem, node.key. Returns an error text, empty on success.
std::string make_test_pki(const std::string& dir, const std::string& dns_name);

}  // namespace nv::test
