#pragma once
// One QUIC client connection to a relay node: its own UDP socket (the endpoint), ngtcp2 for the
// transport and GnuTLS for the handshake, all driven by the network runtime's executor. Sending a
// datagram never waits: it joins our own queue, which drops its oldest entries when full.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::relay {

inline constexpr std::string_view kAlpn = "nembra-quic/1.0";
// TLS 1.3 with the relay's suites and groups, in order of preference.
inline constexpr std::string_view kTlsPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:%DISABLE_TLS13_COMPAT_MODE";
inline constexpr std::size_t kDatagramQueueBytes = 32768;
// Bookkeeping counted for every queued datagram.
inline constexpr std::size_t kDatagramOverheadBytes = 32;
inline constexpr std::size_t kDatagramReceiveBytes = 1048576;

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct ConnectOptions {
    std::chrono::steady_clock::duration handshake_limit = std::chrono::seconds(10);
};

// Why a datagram was refused.
enum class DatagramRefusal { Disabled, TooLarge, ConnectionLost };
std::string_view describe(DatagramRefusal refusal);

// Why a stream read gave no byte.
struct StreamReadError {
    enum class Kind {
        TimedOut,  // the deadline passed
        Ended,     // the peer ended its side without sending (more)
        Failed,    // the stream was reset or the connection closed
    };
    Kind kind = Kind::Failed;
    std::string text;
};

// "a.b.c.d:port", or "[v6]:port".
std::string format_endpoint(const boost::asio::ip::udp::endpoint& endpoint);

// True when `name` is a DNS name a certificate can carry (labels of letters, digits and
// hyphens, 1 to 63 bytes, at most 253 bytes in all).
bool is_valid_dns_name(std::string_view name);

class QuicConnection {
public:
    struct Impl;
    explicit QuicConnection(std::shared_ptr<Impl> impl);
    ~QuicConnection();  // drops the socket; call close() first for an orderly end
    QuicConnection(const QuicConnection&) = delete;
    QuicConnection& operator=(const QuicConnection&) = delete;

    boost::asio::ip::udp::endpoint remote_address() const;
    // The transport underneath (for the test relay, which serves connections on its own socket).
    Impl* engine() const { return impl_.get(); }

    // ---- datagrams ----
    // Queues the datagram; when the queue is over 32,768 bytes the oldest entries are dropped.
    std::expected<void, DatagramRefusal> send_datagram(SharedBytes payload);
    // Largest datagram the peer takes on the current path; nothing when it takes none.
    std::optional<std::size_t> max_datagram_size() const;
    // Bytes queued (payload plus the per-datagram bookkeeping).
    std::size_t datagram_backlog() const;
    // The next datagram, or the close reason once the connection is gone.
    boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> recv_datagram();

    // ---- bidirectional streams ----
    // Opens a stream once the peer gives credit; the close reason when it cannot.
    boost::asio::awaitable<std::expected<std::int64_t, std::string>> open_stream();
    // Queues the bytes and waits until the peer has taken them (acknowledged).
    boost::asio::awaitable<std::expected<void, std::string>> write_stream(std::int64_t id,
                                                                          std::span<const std::uint8_t> bytes);
    // Ends the sending side (FIN) after the queued bytes; "closed stream" when it is gone already.
    std::expected<void, std::string> finish_stream(std::int64_t id);
    // Resets both sides of the stream with code 0 and lets it go: nothing of it is kept once the
    // transport is done with it.
    void reset_stream(std::int64_t id);
    // Reads one byte, or says why none came: the deadline, the peer's end, or a reset or close.
    boost::asio::awaitable<std::expected<std::uint8_t, StreamReadError>> read_stream_byte(
        std::int64_t id, std::chrono::steady_clock::duration deadline);

    // ---- lifetime ----
    // Sends CONNECTION_CLOSE with an application error code and reason; the socket stays
    // until wait_closed() or destruction.
    void close(std::uint64_t code, std::string_view reason);
    // Returns once the connection has closed (by either side or by timeout), with the reason.
    boost::asio::awaitable<std::string> wait_closed();
    bool is_closed() const;

private:
    std::shared_ptr<Impl> impl_;
};

using ConnectionRef = std::shared_ptr<QuicConnection>;

// Makes one connection and waits for its handshake (Ambrel connect). Logs every failure and
// returns nothing; never retries. Abandoning the wait drops everything it made.
boost::asio::awaitable<std::optional<ConnectionRef>> ambrel_connect(boost::asio::ip::udp::endpoint remote,
                                                                    std::string server_name,
                                                                    ConnectOptions options = {});

}  // namespace nv::relay
