#include "tools/relay/test_relay.h"

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "relay/quic_engine.h"

namespace nv::test {

namespace asio = boost::asio;
using asio::ip::udp;
using relay::QuicConnection;

struct TestRelay::State : std::enable_shared_from_this<TestRelay::State> {
    TestRelayConfig config;
    asio::io_context io;
    udp::socket socket{io};
    gnutls_certificate_credentials_t cred = nullptr;
    std::map<udp::endpoint, std::shared_ptr<QuicConnection>> peers;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(65536);
    udp::endpoint from;

    mutable std::mutex mutex;
    std::vector<RelayDatagram> received;
    std::vector<RelayStream> stream_log;
    std::vector<StreamAnswer> answers;  // one per stream_log entry
    std::size_t handshake_count = 0;
    std::size_t packet_count = 0;
    std::size_t connection_count = 0;
    std::size_t pushed_closed = 0;
    std::jthread thread;

    ~State() {
        if (cred) gnutls_certificate_free_credentials(cred);
    }

    StreamAnswer answer_for(std::size_t n) const {
        if (config.stream_answer) return config.stream_answer(n);
        StreamAnswer a;
        a.status = config.stream_status;
        a.end = config.stream_status.has_value();
        return a;
    }

    void receive() {
        // A weak capture: the handler left queued at shutdown must not keep the state alive.
        socket.async_receive_from(asio::buffer(buf), from, [weak = weak_from_this()](auto ec, std::size_t n) {
            auto self = weak.lock();
            if (ec || !self) return;
            self->on_packet({self->buf.data(), n});
            self->receive();
        });
    }

    void on_packet(std::span<const std::uint8_t> packet) {
        {
            std::lock_guard lock(mutex);
            ++packet_count;
        }
        if (config.silent) return;
        auto it = peers.find(from);
        if (it != peers.end()) {
            it->second->engine()->on_packet(packet);
            return;
        }
        accept(packet);
    }

    void accept(std::span<const std::uint8_t> packet) {
        gnutls_session_t session = nullptr;
        if (gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) != 0) return;
        ngtcp2_crypto_gnutls_configure_server_session(session);
        gnutls_priority_set_direct(session, "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE", nullptr);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, cred);
        gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(config.alpn.data()),
                            static_cast<unsigned>(config.alpn.size())};
        gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY);

        const udp::endpoint peer = from;
        auto weak = weak_from_this();
        auto impl =
            std::make_shared<QuicConnection::Impl>(io.get_executor(), [weak, peer](std::span<const std::uint8_t> out) {
                if (auto s = weak.lock()) {
                    boost::system::error_code ignored;
                    s->socket.send_to(asio::buffer(out.data(), out.size()), peer, 0, ignored);
                }
            });
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            index = connection_count++;
        }
        auto connection = std::make_shared<QuicConnection>(impl);
        std::weak_ptr<QuicConnection> weak_conn = connection;
        impl->on_datagram = [weak, weak_conn, index](std::span<const std::uint8_t> d) {
            auto s = weak.lock();
            auto c = weak_conn.lock();
            if (!s || !c) return;
            {
                std::lock_guard lock(s->mutex);
                s->received.push_back({index, std::chrono::steady_clock::now(), {d.begin(), d.end()}});
            }
            if (d.size() >= 9 && d[0] == 0x00) {
                const std::uint32_t echo = d[1] | (d[2] << 8) | (d[3] << 16) | (std::uint32_t{d[4]} << 24);
                auto value = s->config.timing_value ? s->config.timing_value(echo) : std::optional(echo);
                if (value) {
                    auto reply = std::make_shared<std::vector<std::uint8_t>>(9, 0);
                    for (int i = 0; i < 4; ++i) {
                        (*reply)[1 + i] = static_cast<std::uint8_t>(echo >> (8 * i));
                        (*reply)[5 + i] = static_cast<std::uint8_t>(*value >> (8 * i));
                    }
                    (void)c->send_datagram(reply);
                }
            }
        };
        std::weak_ptr<QuicConnection::Impl> weak_impl = impl;
        impl->on_peer_stream_data = [weak, weak_impl, index](std::int64_t id, std::span<const std::uint8_t> data,
                                                             bool fin) {
            auto s = weak.lock();
            if (!s) return;
            std::optional<StreamAnswer> answer;
            {
                std::lock_guard lock(s->mutex);
                auto it = std::find_if(s->stream_log.begin(), s->stream_log.end(),
                                       [&](const RelayStream& r) { return r.connection == index && r.id == id; });
                if (it == s->stream_log.end()) {
                    it = s->stream_log.insert(s->stream_log.end(), RelayStream{index, id});
                    it->opened_at = std::chrono::steady_clock::now();
                    s->answers.push_back(s->answer_for(s->stream_log.size() - 1));
                }
                it->bytes.insert(it->bytes.end(), data.begin(), data.end());
                it->finished = it->finished || fin;
                const auto& a = s->answers[static_cast<std::size_t>(it - s->stream_log.begin())];
                const bool due = a.after_bytes > 0 ? it->bytes.size() >= a.after_bytes : it->finished;
                const bool silent = !a.status && !a.end && !a.reset;
                if (due && !silent && !it->answered_at) {
                    it->answered_at = std::chrono::steady_clock::now();
                    answer = a;
                }
            }
            // Answered after ngtcp2 has returned from the packet that carried the data.
            if (answer)
                asio::post(s->io, [weak_impl, id, a = *answer] {
                    auto i = weak_impl.lock();
                    if (!i || !i->conn) return;
                    if (a.reset) {
                        ngtcp2_conn_shutdown_stream(i->conn, id, *a.reset);
                    } else {
                        auto& st = i->streams[id];
                        if (a.status) {
                            st.tx.push_back(*a.status);
                            st.written_total += 1;
                        }
                        st.fin_queued = a.end;
                        if (a.stop_reading) ngtcp2_conn_shutdown_stream_read(i->conn, id, 0);
                    }
                    i->flush();
                });
        };
        impl->on_peer_stream_reset = [weak, index](std::int64_t id, std::uint64_t code) {
            auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mutex);
            for (auto& r : s->stream_log)
                if (r.connection == index && r.id == id) r.reset_code = code;
        };
        impl->on_handshake = [weak, weak_conn] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard lock(s->mutex);
                ++s->handshake_count;
            }
            // Greeted after the handshake's own packets have gone.
            asio::post(s->io, [s, weak_conn] {
                auto c = weak_conn.lock();
                if (!c) return;
                for (const auto& g : s->config.greeting)
                    (void)c->send_datagram(std::make_shared<std::vector<std::uint8_t>>(g));
                auto* engine = c->engine();
                std::int64_t id = -1;
                if (!s->config.push_stream.empty() && ngtcp2_conn_open_bidi_stream(engine->conn, &id, nullptr) == 0) {
                    auto& st = engine->streams[id];
                    st.tx = s->config.push_stream;
                    st.written_total = st.tx.size();
                    st.fin_queued = true;
                    engine->on_stream_closed = [weak = std::weak_ptr(s), id](std::int64_t closed) {
                        if (auto locked = weak.lock(); locked && closed == id) {
                            std::lock_guard lock(locked->mutex);
                            ++locked->pushed_closed;
                        }
                    };
                    engine->flush();
                }
            });
        };
        relay::QuicEngineConfig engine;
        engine.server = true;
        engine.keep_alive = std::chrono::milliseconds(0);
        engine.max_datagram_frame_size = config.max_datagram_frame_size;
        peers[peer] = connection;
        if (auto err = impl->init_server(socket.local_endpoint(), peer, packet, session, engine); !err.empty())
            peers.erase(peer);
    }
};

TestRelay::TestRelay(TestRelayConfig config) : state_(std::make_shared<State>()) {
    state_->config = std::move(config);
    gnutls_certificate_allocate_credentials(&state_->cred);
    if (!state_->config.cert_file.empty())
        gnutls_certificate_set_x509_key_file(state_->cred, state_->config.cert_file.c_str(),
                                             state_->config.key_file.c_str(), GNUTLS_X509_FMT_PEM);
    const udp::endpoint ep(asio::ip::make_address(state_->config.address), state_->config.port);
    state_->socket.open(ep.protocol());
    state_->socket.bind(ep);
    state_->receive();
    state_->thread = std::jthread([s = state_] { s->io.run(); });
}

TestRelay::~TestRelay() {
    asio::post(state_->io, [s = state_] {
        for (auto& [_, c] : s->peers) c->engine()->shut();
        s->peers.clear();
        boost::system::error_code ignored;
        s->socket.close(ignored);
        s->io.stop();
    });
    state_->thread.join();
}

udp::endpoint TestRelay::endpoint() const { return state_->socket.local_endpoint(); }

std::vector<RelayDatagram> TestRelay::datagrams() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::size_t TestRelay::handshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->handshake_count;
}

std::size_t TestRelay::pushed_streams_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->pushed_closed;
}

std::vector<RelayStream> TestRelay::streams() const {
    std::lock_guard lock(state_->mutex);
    return state_->stream_log;
}

std::size_t TestRelay::packets_seen() const {
    std::lock_guard lock(state_->mutex);
    return state_->packet_count;
}

void TestRelay::send_to_all(std::vector<std::uint8_t> bytes) {
    asio::post(state_->io, [s = state_, b = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))] {
        for (auto& [_, c] : s->peers) (void)c->send_datagram(b);
    });
}

void TestRelay::close_all(std::uint64_t code, std::string reason) {
    asio::post(state_->io, [s = state_, code, reason] {
        for (auto& [_, c] : s->peers) c->close(code, reason);
        s->peers.clear();
    });
}

bool TestRelay::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

std::string make_test_pki(const std::string& dir, const std::string& dns_name) {
    const std::string cmd =
        "cd '" + dir +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=Test\\ Relay\\ CA "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "-keyout ca.key -out ca.pem >/dev/null 2>&1"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" +
        dns_name +
        " -keyout node.key -out node.csr >/dev/null 2>&1"
        " && printf 'subjectAltName=DNS:" +
        dns_name +
        "\\nextendedKeyUsage=serverAuth\\n' > node.ext"
        " && openssl x509 -req -in node.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile node.ext "
        "-out node.pem >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return rc == 0 ? std::string() : "openssl failed making the test certificates";
}

}  // namespace nv::test
