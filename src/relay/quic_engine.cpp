#include "relay/quic_engine.h"

#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>

namespace nv::relay {

namespace asio = boost::asio;
using asio::ip::udp;

// ---- Notifier ----

asio::awaitable<void> Notifier::wait() {
    auto timer = std::make_shared<asio::steady_timer>(ex_, asio::steady_timer::time_point::max());
    std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
    waiters_.push_back(timer);
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

void Notifier::notify_all() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& w : waiters)
        if (auto t = w.lock()) t->expires_at(asio::steady_timer::time_point::min());
}

// ---- callbacks ----

namespace {

using Impl = QuicConnection::Impl;

Impl* self(void* user_data) { return static_cast<Impl*>(user_data); }

ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<Impl*>(ref->user_data)->conn; }

void rand_cb(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) { (void)gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); }

int new_cid_cb(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen, void*) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = cidlen;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    return 0;
}

int handshake_completed_cb(ngtcp2_conn*, void* user_data) {
    auto* s = self(user_data);
    s->handshake_done = true;
    if (s->on_handshake) s->on_handshake();
    s->changed.notify_all();
    return 0;
}

int recv_datagram_cb(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t len, void* user_data) {
    auto* s = self(user_data);
    if (s->on_datagram) {
        s->on_datagram({data, len});
        return 0;
    }
    s->rx_datagrams.emplace_back(data, data + len);
    s->rx_datagram_bytes += len;
    while (s->rx_datagram_bytes > kDatagramReceiveBytes && s->rx_datagrams.size() > 1) {
        s->rx_datagram_bytes -= s->rx_datagrams.front().size();
        s->rx_datagrams.pop_front();
    }
    s->changed.notify_all();
    return 0;
}

bool locally_opened(const Impl* s, int64_t id) {
    // Bit 0 of a stream id is set for streams the server opened.
    const bool server_opened = (id & 1) != 0;
    return server_opened == s->server;
}

int recv_stream_data_cb(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data, size_t len,
                        void* user_data, void*) {
    auto* s = self(user_data);
    ngtcp2_conn_extend_max_stream_offset(conn, id, len);
    ngtcp2_conn_extend_max_offset(conn, len);
    const bool fin = (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0;
    if (!locally_opened(s, id)) {
        if (s->on_peer_stream_data) {
            s->on_peer_stream_data(id, {data, len}, fin);
        } else {
            // Nothing the relay sends on a stream of its own is kept: shut it.
            ngtcp2_conn_shutdown_stream(conn, id, 0);
        }
        return 0;
    }
    auto it = s->streams.find(id);
    if (it == s->streams.end()) return 0;
    it->second.rx.insert(it->second.rx.end(), data, data + len);
    if (fin) it->second.peer_fin = true;
    s->changed.notify_all();
    return 0;
}

int acked_stream_cb(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t datalen, void* user_data, void*) {
    auto* s = self(user_data);
    auto it = s->streams.find(id);
    if (it != s->streams.end()) it->second.acked = std::max(it->second.acked, offset + datalen);
    s->changed.notify_all();
    return 0;
}

int stream_close_cb(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* user_data, void*) {
    auto* s = self(user_data);
    auto it = s->streams.find(id);
    if (it != s->streams.end()) {
        it->second.ended = true;
        it->second.closed = true;
        // Dropped outside the stack's call; a released stream's bytes are needed no more.
        if (it->second.released)
            asio::post(s->ex, [weak = s->weak_from_this(), id] {
                if (auto locked = weak.lock()) locked->streams.erase(id);
            });
    }
    if (s->on_stream_closed) s->on_stream_closed(id);
    s->changed.notify_all();
    return 0;
}

int stream_reset_cb(ngtcp2_conn*, int64_t id, uint64_t, uint64_t app_error_code, void* user_data, void*) {
    auto* s = self(user_data);
    auto it = s->streams.find(id);
    if (it != s->streams.end()) {
        it->second.ended = true;
        it->second.peer_reset_code = app_error_code;
    }
    if (!locally_opened(s, id) && s->on_peer_stream_reset) s->on_peer_stream_reset(id, app_error_code);
    s->changed.notify_all();
    return 0;
}

int stream_open_cb(ngtcp2_conn* conn, int64_t id, void* user_data) {
    auto* s = self(user_data);
    if (!s->server && !s->on_peer_stream_data) ngtcp2_conn_shutdown_stream(conn, id, 0);
    return 0;
}

int extend_streams_cb(ngtcp2_conn*, uint64_t, void* user_data) {
    self(user_data)->changed.notify_all();
    return 0;
}

int extend_stream_data_cb(ngtcp2_conn*, int64_t, uint64_t, void* user_data, void*) {
    self(user_data)->changed.notify_all();
    return 0;
}

ngtcp2_callbacks make_callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = rand_cb;
    cb.get_new_connection_id = new_cid_cb;
    cb.handshake_completed = handshake_completed_cb;
    cb.recv_datagram = recv_datagram_cb;
    cb.recv_stream_data = recv_stream_data_cb;
    cb.acked_stream_data_offset = acked_stream_cb;
    cb.stream_close = stream_close_cb;
    cb.stream_reset = stream_reset_cb;
    cb.stream_open = stream_open_cb;
    cb.extend_max_local_streams_bidi = extend_streams_cb;
    cb.extend_max_stream_data = extend_stream_data_cb;
    return cb;
}

void to_sockaddr(const udp::endpoint& ep, ngtcp2_sockaddr_union& out) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, ep.data(), ep.size());
}

ngtcp2_settings make_settings(std::int64_t now, const QuicEngineConfig&) {
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    s.initial_ts = static_cast<ngtcp2_tstamp>(now);
    s.initial_rtt = 333 * NGTCP2_MILLISECONDS;
    s.cc_algo = NGTCP2_CC_ALGO_CUBIC;
    // Path MTU discovery probes up to this payload size; every connection starts at 1200.
    s.max_tx_udp_payload_size = 1452;
    s.max_stream_window = 1250000;
    s.max_window = (std::uint64_t{1} << 62) - 1;
    // The caller's own limit ends a silent handshake.
    s.handshake_timeout = UINT64_MAX;
    return s;
}

ngtcp2_transport_params make_params(const QuicEngineConfig& config) {
    ngtcp2_transport_params p;
    ngtcp2_transport_params_default(&p);
    p.initial_max_stream_data_bidi_local = 1250000;
    p.initial_max_stream_data_bidi_remote = 1250000;
    p.initial_max_stream_data_uni = 1250000;
    p.initial_max_data = (std::uint64_t{1} << 62) - 1;
    p.initial_max_streams_bidi = 100;
    p.initial_max_streams_uni = 100;
    p.max_idle_timeout = static_cast<ngtcp2_duration>(config.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    p.max_datagram_frame_size = config.max_datagram_frame_size;
    return p;
}

void random_cid(ngtcp2_cid& cid, std::size_t len) {
    cid.datalen = len;
    (void)gnutls_rnd(GNUTLS_RND_RANDOM, cid.data, len);
}

}  // namespace

// ---- engine ----

Impl::Impl(asio::any_io_executor executor, PacketWriter writer)
    : ex(executor), write_packet(std::move(writer)), timer(executor), changed(executor) {}

Impl::~Impl() {
    if (conn) ngtcp2_conn_del(conn);
    if (tls) gnutls_deinit(tls);
    if (cred) gnutls_certificate_free_credentials(cred);
}

std::int64_t Impl::now_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Impl::bind(const udp::endpoint& local, const udp::endpoint& remote, gnutls_session_t session) {
    tls = session;
    local_ep = local;
    remote_ep = remote;
    to_sockaddr(local, local_sa);
    to_sockaddr(remote, remote_sa);
    path.local = {&local_sa.sa, static_cast<ngtcp2_socklen>(local.size())};
    path.remote = {&remote_sa.sa, static_cast<ngtcp2_socklen>(remote.size())};
    conn_ref.get_conn = get_conn;
    conn_ref.user_data = this;
    gnutls_session_set_ptr(tls, &conn_ref);
}

std::string Impl::init_client(const udp::endpoint& local, const udp::endpoint& remote, gnutls_session_t session,
                              gnutls_certificate_credentials_t credentials, const QuicEngineConfig& config) {
    server = false;
    cred = credentials;
    bind(local, remote, session);

    ngtcp2_cid dcid, scid;
    random_cid(dcid, 18);
    random_cid(scid, 17);
    auto cb = make_callbacks(false);
    auto settings = make_settings(now_ns(), config);
    auto params = make_params(config);
    int rv =
        ngtcp2_conn_client_new(&conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params, nullptr, this);
    if (rv != 0) {
        conn = nullptr;
        return ngtcp2_strerror(rv);
    }
    ngtcp2_conn_set_tls_native_handle(conn, tls);
    if (config.keep_alive.count() > 0)
        ngtcp2_conn_set_keep_alive_timeout(
            conn, static_cast<ngtcp2_duration>(config.keep_alive.count()) * NGTCP2_MILLISECONDS);
    return {};
}

std::string Impl::init_server(const udp::endpoint& local, const udp::endpoint& remote,
                              std::span<const std::uint8_t> first_packet, gnutls_session_t session,
                              const QuicEngineConfig& config) {
    server = true;
    bind(local, remote, session);

    ngtcp2_pkt_hd hd;
    if (int rv = ngtcp2_accept(&hd, first_packet.data(), first_packet.size()); rv != 0) return ngtcp2_strerror(rv);
    ngtcp2_cid scid;
    random_cid(scid, 17);
    auto cb = make_callbacks(true);
    auto settings = make_settings(now_ns(), config);
    auto params = make_params(config);
    params.original_dcid = hd.dcid;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, params.stateless_reset_token, sizeof params.stateless_reset_token) == 0)
        params.stateless_reset_token_present = 1;
    int rv = ngtcp2_conn_server_new(&conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params, nullptr, this);
    if (rv != 0) {
        conn = nullptr;
        return ngtcp2_strerror(rv);
    }
    ngtcp2_conn_set_tls_native_handle(conn, tls);
    on_packet(first_packet);
    return {};
}

void Impl::mark_closed(std::string reason) {
    if (closed) return;
    closed = true;
    close_reason = std::move(reason);
    changed.notify_all();
}

void Impl::shut() {
    if (shut_down) return;
    shut_down = true;
    timer.cancel();
    mark_closed(close_reason.empty() ? "closed" : close_reason);
    if (auto hook = std::move(on_shut)) hook();
}

std::string Impl::failure_text() const {
    if (tls) {
        const unsigned status = gnutls_session_get_verify_cert_status(tls);
        if (status != 0) {
            gnutls_datum_t out{};
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
                std::string text(reinterpret_cast<const char*>(out.data), out.size);
                gnutls_free(out.data);
                return "invalid peer certificate: " + text;
            }
        }
    }
    if (conn) {
        if (const auto alert = ngtcp2_conn_get_tls_alert(conn); alert != 0)
            return fmt::format("TLS alert: {}",
                               gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert))
                                   ? gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert))
                                   : "unknown");
    }
    if (last_gnutls_error != 0) return gnutls_strerror(last_gnutls_error);
    return close_reason.empty() ? "handshake failed" : close_reason;
}

namespace {
std::string describe_peer_close(ngtcp2_conn* conn) {
    ngtcp2_connection_close_error ccerr;
    ngtcp2_conn_get_connection_close_error(conn, &ccerr);
    const std::string reason(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
    switch (ccerr.type) {
        case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION:
            return fmt::format("closed by peer: {} ({})", ccerr.error_code, reason);
        case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE:
            return "timed out";
        default:
            if (ccerr.error_code >= 0x100 && ccerr.error_code <= 0x1ff) {
                const auto alert = static_cast<gnutls_alert_description_t>(ccerr.error_code & 0xff);
                const char* name = gnutls_alert_get_strname(alert);
                return fmt::format("aborted by peer: the cryptographic handshake failed: error {} ({})",
                                   ccerr.error_code & 0xff, name ? name : "unknown alert");
            }
            return fmt::format("aborted by peer: transport error {:#x}{}", ccerr.error_code,
                               reason.empty() ? "" : " (" + reason + ")");
    }
}
}  // namespace

void Impl::on_packet(std::span<const std::uint8_t> packet) {
    if (!conn || closed) return;
    ngtcp2_pkt_info pi{};
    const int rv =
        ngtcp2_conn_read_pkt(conn, &path, &pi, packet.data(), packet.size(), static_cast<ngtcp2_tstamp>(now_ns()));
    if (rv != 0) {
        if (rv == NGTCP2_ERR_DRAINING) {
            mark_closed(describe_peer_close(conn));
            shut();
            return;
        }
        if (rv == NGTCP2_ERR_CRYPTO || rv == NGTCP2_ERR_CALLBACK_FAILURE) {
            // The TLS stack refused the handshake: tell the peer, then report our reason.
            const std::string why = failure_text();
            ngtcp2_connection_close_error ccerr;
            ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn),
                                                                        nullptr, 0);
            std::vector<std::uint8_t> buf(1500);
            ngtcp2_path_storage ps;
            ngtcp2_path_storage_zero(&ps);
            ngtcp2_pkt_info opi{};
            const auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &opi, buf.data(), buf.size(), &ccerr,
                                                              static_cast<ngtcp2_tstamp>(now_ns()));
            if (n > 0) write_packet({buf.data(), static_cast<std::size_t>(n)});
            mark_closed(why);
            shut();
            return;
        }
        if (ngtcp2_err_is_fatal(rv) || rv == NGTCP2_ERR_DROP_CONN) {
            mark_closed(ngtcp2_strerror(rv));
            shut();
            return;
        }
    }
    flush();
}

void Impl::flush() {
    if (!conn || shut_down) return;
    if (ngtcp2_conn_is_in_closing_period(conn) || ngtcp2_conn_is_in_draining_period(conn)) return;
    std::array<std::uint8_t, 1500> buf{};
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    bool streams_blocked = false, datagrams_blocked = false;
    std::vector<std::int64_t> blocked_streams;
    for (int guard = 0; guard < 4096; ++guard) {
        const auto ts = static_cast<ngtcp2_tstamp>(now_ns());
        ngtcp2_pkt_info pi{};
        ngtcp2_ssize nwrite = 0;
        // A stream with something to send?
        Stream* st = nullptr;
        std::int64_t sid = -1;
        if (handshake_done && !streams_blocked) {
            for (auto& [id, s] : streams) {
                if (std::find(blocked_streams.begin(), blocked_streams.end(), id) != blocked_streams.end()) continue;
                if (s.ended) continue;
                if (s.tx_sent < s.tx.size() || (s.fin_queued && !s.fin_sent)) {
                    st = &s;
                    sid = id;
                    break;
                }
            }
        }
        if (st) {
            ngtcp2_vec v{st->tx.data() + st->tx_sent, st->tx.size() - st->tx_sent};
            std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
            if (st->fin_queued) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            ngtcp2_ssize consumed = -1;
            nwrite = ngtcp2_conn_writev_stream(conn, &ps.path, &pi, buf.data(), buf.size(), &consumed, flags, sid, &v,
                                               1, ts);
            if (consumed >= 0) {
                st->tx_sent += static_cast<std::size_t>(consumed);
                if (st->fin_queued && st->tx_sent == st->tx.size()) st->fin_sent = true;
            }
            if (nwrite == NGTCP2_ERR_STREAM_DATA_BLOCKED || nwrite == NGTCP2_ERR_STREAM_SHUT_WR ||
                nwrite == NGTCP2_ERR_STREAM_NOT_FOUND) {
                blocked_streams.push_back(sid);
                continue;
            }
        } else if (handshake_done && !datagrams_blocked && !tx_datagrams.empty()) {
            const auto& d = tx_datagrams.front();
            ngtcp2_vec v{const_cast<std::uint8_t*>(d->data()), d->size()};
            int accepted = 0;
            nwrite = ngtcp2_conn_writev_datagram(conn, &ps.path, &pi, buf.data(), buf.size(), &accepted,
                                                 NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, 1, ts);
            if (accepted || nwrite == NGTCP2_ERR_INVALID_ARGUMENT) {
                tx_datagram_bytes -= d->size() + kDatagramOverheadBytes;
                tx_datagrams.pop_front();
                if (nwrite == NGTCP2_ERR_INVALID_ARGUMENT) continue;
            }
            if (nwrite == 0) datagrams_blocked = true;
        } else {
            nwrite = ngtcp2_conn_write_pkt(conn, &ps.path, &pi, buf.data(), buf.size(), ts);
        }
        if (nwrite == NGTCP2_ERR_WRITE_MORE) continue;
        if (nwrite < 0) {
            mark_closed(ngtcp2_strerror(static_cast<int>(nwrite)));
            shut();
            return;
        }
        if (nwrite == 0) {
            if (st) {
                streams_blocked = true;
                continue;
            }
            // Nothing more, or congestion-limited: queued datagrams wait for the next ack or timer.
            break;
        }
        write_packet({buf.data(), static_cast<std::size_t>(nwrite)});
    }
    ngtcp2_conn_update_pkt_tx_time(conn, static_cast<ngtcp2_tstamp>(now_ns()));

    const auto expiry = ngtcp2_conn_get_expiry(conn);
    if (expiry == UINT64_MAX) {
        timer.expires_at(asio::steady_timer::time_point::max());
        return;
    }
    const auto now = now_ns();
    const auto wait = static_cast<std::int64_t>(expiry) > now ? static_cast<std::int64_t>(expiry) - now : 0;
    timer.expires_after(std::chrono::nanoseconds(wait));
    timer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        auto s = weak.lock();
        if (!s || s->shut_down || !s->conn) return;
        const int rv = ngtcp2_conn_handle_expiry(s->conn, static_cast<ngtcp2_tstamp>(s->now_ns()));
        if (rv != 0) {
            s->mark_closed(rv == NGTCP2_ERR_IDLE_CLOSE ? "timed out" : ngtcp2_strerror(rv));
            s->shut();
            return;
        }
        s->flush();
    });
}

}  // namespace nv::relay
