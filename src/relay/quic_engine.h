#pragma once
// The transport under QuicConnection: one ngtcp2 connection with its GnuTLS session, fed the
// UDP packets of its peer and flushing what it has to send through a packet writer. The client
// owns one engine per socket; a server (the test relay) feeds several engines from one socket.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "relay/quic_connection.h"

namespace nv::relay {

// Wakes every coroutine that waits on it; a waiter re-checks its own condition after waking.
class Notifier {
public:
    explicit Notifier(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}
    boost::asio::awaitable<void> wait();
    void notify_all();

private:
    boost::asio::any_io_executor ex_;
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waiters_;
};

struct QuicEngineConfig {
    bool server = false;
    // Datagram frames the peer may send us (0: none).
    std::uint64_t max_datagram_frame_size = 65535;
    // Idle timeout and keep-alive interval (0: none).
    std::chrono::milliseconds idle_timeout{30000};
    std::chrono::milliseconds keep_alive{5000};
};

struct QuicConnection::Impl : std::enable_shared_from_this<QuicConnection::Impl> {
    using PacketWriter = std::function<void(std::span<const std::uint8_t>)>;

    Impl(boost::asio::any_io_executor ex, PacketWriter writer);
    ~Impl();

    // Client: a fresh connection to `remote` from `local`, its TLS session made from `session`
    // (taken over). Server: answers the client Initial `first_packet`. Returns the ngtcp2 error text.
    std::string init_client(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& remote,
                            gnutls_session_t session, gnutls_certificate_credentials_t cred,
                            const QuicEngineConfig& config);
    std::string init_server(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& remote,
                            std::span<const std::uint8_t> first_packet, gnutls_session_t session,
                            const QuicEngineConfig& config);

    // The path's addresses and the TLS session's way back to this connection.
    void bind(const boost::asio::ip::udp::endpoint& local, const boost::asio::ip::udp::endpoint& remote,
              gnutls_session_t session);

    // A packet from the peer.
    void on_packet(std::span<const std::uint8_t> packet);
    // Writes every packet ngtcp2 has ready and re-arms the timer.
    void flush();
    // Stops the timer and the socket work; the engine answers nothing more.
    void shut();
    void mark_closed(std::string reason);

    // Handshake failure text, from the TLS session and the peer's close.
    std::string failure_text() const;

    boost::asio::any_io_executor ex;
    PacketWriter write_packet;
    boost::asio::steady_timer timer;
    Notifier changed;
    boost::asio::ip::udp::endpoint local_ep, remote_ep;
    ngtcp2_sockaddr_union local_sa{}, remote_sa{};
    ngtcp2_path path{};
    ngtcp2_crypto_conn_ref conn_ref{};
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    gnutls_certificate_credentials_t cred = nullptr;  // owned when set
    bool server = false;
    bool handshake_done = false;
    bool closed = false;
    bool shut_down = false;
    std::string close_reason;
    int last_gnutls_error = 0;

    // Our datagram send queue, in bytes counted with the per-datagram overhead.
    std::deque<SharedBytes> tx_datagrams;
    std::size_t tx_datagram_bytes = 0;
    std::uint64_t dropped_datagrams = 0;
    // Received datagrams not yet taken, capped at kDatagramReceiveBytes (oldest dropped).
    std::deque<std::vector<std::uint8_t>> rx_datagrams;
    std::size_t rx_datagram_bytes = 0;

    struct Stream {
        std::vector<std::uint8_t> tx;  // bytes not yet handed to ngtcp2 start at tx_sent
        std::size_t tx_sent = 0;
        std::uint64_t acked = 0;
        std::uint64_t written_total = 0;  // everything queued so far
        bool fin_queued = false, fin_sent = false, ended = false, peer_fin = false;
        bool closed = false;    // the stack is done with it
        bool released = false;  // its owner is done with it: dropped once closed
        std::optional<std::uint64_t> peer_reset_code;
        std::deque<std::uint8_t> rx;
    };
    std::map<std::int64_t, Stream> streams;
    // Server side: streams the client opened and their data (the test relay records them).
    std::function<void(std::int64_t id, std::span<const std::uint8_t> data, bool fin)> on_peer_stream_data;
    std::function<void(std::span<const std::uint8_t>)> on_datagram;  // server side; else queued
    std::function<void()> on_handshake;
    std::function<void(std::int64_t id)> on_stream_closed;
    // Server side: the peer reset a stream it opened (RESET_STREAM, with its code).
    std::function<void(std::int64_t id, std::uint64_t code)> on_peer_stream_reset;
    std::function<void()> on_shut;  // the owner's socket work ends here

    std::int64_t now_ns() const;
};

}  // namespace nv::relay
