#include "relay/quic_connection.h"

#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sstream>

#include "core/log.h"
#include "relay/quic_engine.h"

namespace nv::relay {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

std::string_view describe(DatagramRefusal refusal) {
    switch (refusal) {
        case DatagramRefusal::Disabled:
            return "datagrams not supported by peer";
        case DatagramRefusal::TooLarge:
            return "datagram too large";
        case DatagramRefusal::ConnectionLost:
            return "connection lost";
    }
    return "refused";
}

std::string format_endpoint(const udp::endpoint& endpoint) {
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

bool is_valid_dns_name(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    if (name.back() == '.') name.remove_suffix(1);
    std::size_t label = 0;
    char prev = '.';
    for (char c : name) {
        if (c == '.') {
            if (label == 0 || prev == '-') return false;
            label = 0;
        } else {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok || (label == 0 && c == '-') || ++label > 63) return false;
        }
        prev = c;
    }
    return label > 0 && prev != '-';
}

// ---- the client side of the engine: one socket per connection ----

namespace {

struct ClientSocket {
    explicit ClientSocket(asio::any_io_executor ex) : socket(ex) {}
    udp::socket socket;
};

// Reads the socket until the engine shuts; holds the engine alive meanwhile.
asio::awaitable<void> read_loop(std::shared_ptr<QuicConnection::Impl> impl, std::shared_ptr<ClientSocket> sock) {
    std::vector<std::uint8_t> buf(65536);
    while (!impl->shut_down) {
        auto [ec, n] = co_await sock->socket.async_receive(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        if (impl->shut_down) break;
        if (ec) {
            if (ec == asio::error::operation_aborted) break;
            // An ICMP error for an earlier packet: the next read goes on.
            if (ec == asio::error::connection_refused) continue;
            impl->mark_closed(ec.message());
            impl->shut();
            break;
        }
        impl->on_packet({buf.data(), n});
    }
    boost::system::error_code ignored;
    sock->socket.close(ignored);
}

}  // namespace

QuicConnection::QuicConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

QuicConnection::~QuicConnection() {
    if (impl_) impl_->shut();
}

udp::endpoint QuicConnection::remote_address() const { return impl_->remote_ep; }

bool QuicConnection::is_closed() const { return impl_->closed; }

std::optional<std::size_t> QuicConnection::max_datagram_size() const {
    if (!impl_->conn || !impl_->handshake_done) return std::nullopt;
    const auto* params = ngtcp2_conn_get_remote_transport_params(impl_->conn);
    if (!params || params->max_datagram_frame_size == 0) return std::nullopt;
    // A short header (flags, connection id, up to 4 packet-number bytes) and the AEAD tag, then
    // the frame type and a two-byte length.
    const ngtcp2_cid* dcid = ngtcp2_conn_get_dcid(impl_->conn);
    const std::size_t packet_overhead = 1 + (dcid ? dcid->datalen : 20) + 4 + 16;
    const std::size_t frame_overhead = 1 + 2;
    const std::size_t mtu = ngtcp2_conn_get_max_tx_udp_payload_size(impl_->conn);
    std::size_t by_path = mtu > packet_overhead + frame_overhead ? mtu - packet_overhead - frame_overhead : 0;
    std::size_t by_peer = params->max_datagram_frame_size > frame_overhead
                              ? static_cast<std::size_t>(params->max_datagram_frame_size) - frame_overhead
                              : 0;
    return std::min(by_path, by_peer);
}

std::size_t QuicConnection::datagram_backlog() const { return impl_->tx_datagram_bytes; }

std::expected<void, DatagramRefusal> QuicConnection::send_datagram(SharedBytes payload) {
    if (impl_->closed || !impl_->conn) return std::unexpected(DatagramRefusal::ConnectionLost);
    const auto max = max_datagram_size();
    if (!max) return std::unexpected(DatagramRefusal::Disabled);
    if (payload->size() > *max) return std::unexpected(DatagramRefusal::TooLarge);
    const std::size_t cost = payload->size() + kDatagramOverheadBytes;
    while (!impl_->tx_datagrams.empty() && impl_->tx_datagram_bytes + cost > kDatagramQueueBytes) {
        impl_->tx_datagram_bytes -= impl_->tx_datagrams.front()->size() + kDatagramOverheadBytes;
        impl_->tx_datagrams.pop_front();
        ++impl_->dropped_datagrams;
    }
    impl_->tx_datagrams.push_back(std::move(payload));
    impl_->tx_datagram_bytes += cost;
    // Sent from a posted flush, so a burst of sends shares packets.
    asio::post(impl_->ex, [weak = std::weak_ptr(impl_)] {
        if (auto s = weak.lock()) s->flush();
    });
    return {};
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> QuicConnection::recv_datagram() {
    auto impl = impl_;
    for (;;) {
        if (!impl->rx_datagrams.empty()) {
            auto d = std::move(impl->rx_datagrams.front());
            impl->rx_datagrams.pop_front();
            impl->rx_datagram_bytes -= d.size();
            co_return d;
        }
        if (impl->closed) co_return std::unexpected(impl->close_reason);
        co_await impl->changed.wait();
    }
}

asio::awaitable<std::expected<std::int64_t, std::string>> QuicConnection::open_stream() {
    auto impl = impl_;
    for (;;) {
        if (impl->closed) co_return std::unexpected(impl->close_reason);
        std::int64_t id = -1;
        if (impl->handshake_done && ngtcp2_conn_open_bidi_stream(impl->conn, &id, nullptr) == 0) {
            impl->streams[id];
            co_return id;
        }
        co_await impl->changed.wait();
    }
}

asio::awaitable<std::expected<void, std::string>> QuicConnection::write_stream(std::int64_t id,
                                                                               std::span<const std::uint8_t> bytes) {
    auto impl = impl_;
    auto it = impl->streams.find(id);
    if (it == impl->streams.end()) co_return std::unexpected(std::string("unknown stream"));
    auto& s = it->second;
    // Once the peer has acknowledged everything, nothing is left to resend: start the buffer
    // afresh, or an upload's buffer would grow to the whole file.
    if (s.tx_sent == s.tx.size() && s.acked >= s.written_total) {
        s.tx.clear();
        s.tx_sent = 0;
    }
    s.tx.insert(s.tx.end(), bytes.begin(), bytes.end());
    s.written_total += bytes.size();
    const auto target = s.written_total;
    impl->flush();
    for (;;) {
        it = impl->streams.find(id);
        if (it != impl->streams.end() && it->second.acked >= target) co_return std::expected<void, std::string>{};
        if (impl->closed) co_return std::unexpected(impl->close_reason);
        if (it == impl->streams.end() || it->second.ended) co_return std::unexpected(std::string("stream reset"));
        co_await impl->changed.wait();
    }
}

std::expected<void, std::string> QuicConnection::finish_stream(std::int64_t id) {
    auto it = impl_->streams.find(id);
    if (it == impl_->streams.end() || it->second.ended || impl_->closed)
        return std::unexpected(std::string("closed stream"));
    it->second.fin_queued = true;
    impl_->flush();
    return {};
}

void QuicConnection::reset_stream(std::int64_t id) {
    auto it = impl_->streams.find(id);
    if (it == impl_->streams.end()) return;
    if (it->second.closed || !impl_->conn) {
        impl_->streams.erase(it);
        return;
    }
    ngtcp2_conn_shutdown_stream(impl_->conn, id, 0);
    it->second.ended = true;
    it->second.released = true;
    impl_->flush();
}

asio::awaitable<std::expected<std::uint8_t, StreamReadError>> QuicConnection::read_stream_byte(
    std::int64_t id, std::chrono::steady_clock::duration deadline) {
    using Kind = StreamReadError::Kind;
    using Result = std::expected<std::uint8_t, StreamReadError>;
    auto impl = impl_;
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, deadline);
    // What the stream has for us now, if anything.
    auto take = [impl, id]() -> std::optional<Result> {
        auto it = impl->streams.find(id);
        if (it == impl->streams.end()) return std::unexpected(StreamReadError{Kind::Failed, "unknown stream"});
        auto& st = it->second;
        if (!st.rx.empty()) {
            const auto b = st.rx.front();
            st.rx.pop_front();
            return b;
        }
        if (st.peer_fin) return std::unexpected(StreamReadError{Kind::Ended, "stream ended"});
        if (st.peer_reset_code)
            return std::unexpected(
                StreamReadError{Kind::Failed, fmt::format("stream reset by peer (code {})", *st.peer_reset_code)});
        if (impl->closed) return std::unexpected(StreamReadError{Kind::Failed, impl->close_reason});
        if (st.ended) return std::unexpected(StreamReadError{Kind::Failed, "stream reset"});
        return std::nullopt;
    };
    // The race only waits; the byte is taken after it, whichever side won, since a race drops
    // the result of a side that finishes just after the winner.
    auto ready = [impl, id]() -> asio::awaitable<void> {
        for (;;) {
            auto it = impl->streams.find(id);
            if (it == impl->streams.end()) co_return;
            const auto& st = it->second;
            if (!st.rx.empty() || st.peer_fin || st.peer_reset_code || impl->closed || st.ended) co_return;
            co_await impl->changed.wait();
        }
    };
    if (auto now = take()) co_return std::move(*now);
    (void)co_await (ready() || timer.async_wait(asio::use_awaitable));
    if (auto now = take()) co_return std::move(*now);
    co_return std::unexpected(StreamReadError{Kind::TimedOut, "timed out"});
}

void QuicConnection::close(std::uint64_t code, std::string_view reason) {
    auto& impl = *impl_;
    if (!impl.conn || impl.shut_down) return;
    if (!impl.closed && !ngtcp2_conn_is_in_closing_period(impl.conn) && !ngtcp2_conn_is_in_draining_period(impl.conn)) {
        ngtcp2_connection_close_error ccerr;
        ngtcp2_connection_close_error_set_application_error(
            &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
        std::array<std::uint8_t, 1500> buf{};
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        const auto n = ngtcp2_conn_write_connection_close(impl.conn, &ps.path, &pi, buf.data(), buf.size(), &ccerr,
                                                          static_cast<ngtcp2_tstamp>(impl.now_ns()));
        if (n > 0) impl.write_packet({buf.data(), static_cast<std::size_t>(n)});
    }
    impl.mark_closed(fmt::format("closed by us: {} ({})", code, reason));
    impl.shut();
}

asio::awaitable<std::string> QuicConnection::wait_closed() {
    auto impl = impl_;
    while (!impl->closed) co_await impl->changed.wait();
    co_return impl->close_reason;
}

// ---- connect ----

namespace {

struct TlsParts {
    gnutls_session_t session = nullptr;
    gnutls_certificate_credentials_t cred = nullptr;
    ~TlsParts() {
        if (session) gnutls_deinit(session);
        if (cred) gnutls_certificate_free_credentials(cred);
    }
};

bool make_tls(TlsParts& tls, const std::string& server_name) {
    if (gnutls_certificate_allocate_credentials(&tls.cred) != 0) return false;
    if (gnutls_certificate_set_x509_system_trust(tls.cred) < 0) return false;
    if (gnutls_init(&tls.session, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA) != 0) return false;
    if (ngtcp2_crypto_gnutls_configure_client_session(tls.session) != 0) return false;
    const std::string priority(kTlsPriority);
    if (gnutls_priority_set_direct(tls.session, priority.c_str(), nullptr) != 0) return false;
    if (gnutls_credentials_set(tls.session, GNUTLS_CRD_CERTIFICATE, tls.cred) != 0) return false;
    gnutls_datum_t alpn{const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(kAlpn.data())),
                        static_cast<unsigned>(kAlpn.size())};
    if (gnutls_alpn_set_protocols(tls.session, &alpn, 1, GNUTLS_ALPN_MANDATORY) != 0) return false;
    if (gnutls_server_name_set(tls.session, GNUTLS_NAME_DNS, server_name.data(), server_name.size()) != 0) return false;
    // Chain to the system trust and the host name, checked inside the handshake.
    gnutls_session_set_verify_cert(tls.session, server_name.c_str(), 0);
    return true;
}

}  // namespace

asio::awaitable<std::optional<ConnectionRef>> ambrel_connect(udp::endpoint remote, std::string server_name,
                                                             ConnectOptions options) {
    auto ex = co_await asio::this_coro::executor;
    const std::string remote_text = format_endpoint(remote);

    // 1. The endpoint: our own socket, bound to the unspecified address of the family.
    auto sock = std::make_shared<ClientSocket>(ex);
    boost::system::error_code ec;
    sock->socket.open(remote.protocol(), ec);
    if (!ec && remote.address().is_v6()) {
        boost::system::error_code ignored;
        sock->socket.set_option(asio::ip::v6_only(false), ignored);
    }
    if (!ec) sock->socket.bind(udp::endpoint(remote.protocol(), 0), ec);
    if (!ec) sock->socket.connect(remote, ec);
    udp::endpoint local;
    if (!ec) local = sock->socket.local_endpoint(ec);
    if (ec) {
        log::error(log::kNetworking, "QUIC endpoint create failed: {}", ec.message());
        co_return std::nullopt;
    }

    // 2. TLS.
    auto tls = std::make_unique<TlsParts>();
    if (!make_tls(*tls, server_name)) {
        log::error(log::kNetworking, "Ambrel client config create failed");
        co_return std::nullopt;
    }

    // 4. Connecting must be possible at all.
    if (!is_valid_dns_name(server_name)) {
        log::warn(log::kSentryIgnore, "Ambrel connect() setup failed ({}): invalid server name: \"{}\"", remote_text,
                  log::escape_control(server_name));
        co_return std::nullopt;
    }
    auto writer = [s = std::weak_ptr(sock)](std::span<const std::uint8_t> packet) {
        if (auto locked = s.lock()) {
            boost::system::error_code ignored;
            locked->socket.send(asio::buffer(packet.data(), packet.size()), 0, ignored);
        }
    };
    auto impl = std::make_shared<QuicConnection::Impl>(ex, writer);
    auto* session = tls->session;
    auto* cred = tls->cred;
    tls->session = nullptr;
    tls->cred = nullptr;
    if (auto err = impl->init_client(local, remote, session, cred, QuicEngineConfig{}); !err.empty()) {
        log::warn(log::kSentryIgnore, "Ambrel connect() setup failed ({}): {}", remote_text, err);
        co_return std::nullopt;
    }
    impl->on_shut = [s = std::weak_ptr(sock)] {
        if (auto locked = s.lock()) {
            boost::system::error_code ignored;
            locked->socket.close(ignored);
        }
    };
    auto connection = std::make_shared<QuicConnection>(impl);
    asio::co_spawn(ex, read_loop(impl, sock), asio::detached);
    impl->flush();

    // 5. The handshake, within the limit.
    asio::steady_timer limit(ex, options.handshake_limit);
    auto handshake = [impl]() -> asio::awaitable<void> {
        while (!impl->handshake_done && !impl->closed) co_await impl->changed.wait();
    };
    auto first = co_await (handshake() || limit.async_wait(asio::use_awaitable));
    if (first.index() == 1) {
        log::warn(log::kSentryIgnore, "Ambrel connect to {} timed out", remote_text);
        co_return std::nullopt;  // dropping the connection closes the socket
    }
    if (!impl->handshake_done) {
        log::warn(log::kSentryIgnore, "Ambrel connect to {} failed: {}", remote_text,
                  log::escape_control(impl->close_reason.empty() ? impl->failure_text() : impl->close_reason));
        co_return std::nullopt;
    }
    co_return connection;
}

}  // namespace nv::relay
