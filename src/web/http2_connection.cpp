// HTTP/2 for a client that opens with the connection preface right after the handshake (ALPN only
// ever offers http/1.1, so browsers never get here). Every request gets the same route table.
// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "web/connection.h"
#include "web/routes.h"

namespace nv::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::use_awaitable;

namespace {

constexpr std::uint32_t kMaxStreams = 200;
constexpr std::int32_t kWindow = 1 << 20;
// What one connection may hold of its answers before it writes: with wide windows nghttp2 would
// otherwise hand over every stream's whole body at once.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;

struct H2Stream {
    std::string method, path;
    std::map<std::string, std::string, std::less<>> headers;
    std::size_t body_bytes = 0;
    bool answering = false;
    // The answer being sent.
    std::string status;
    std::string content_length;
    Answer answer;
    std::size_t sent = 0;
};

struct H2Connection {
    nghttp2_session* session = nullptr;
    std::map<std::int32_t, H2Stream> streams;
    std::size_t max_body = 0;
    std::size_t answering = 0;  // streams whose request is complete and whose answer is not yet sent
    ~H2Connection() {
        if (session) nghttp2_session_del(session);
    }
};

H2Connection& conn_of(void* user) { return *static_cast<H2Connection*>(user); }

ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length, std::uint32_t* flags,
                  nghttp2_data_source*, void* user) {
    auto& c = conn_of(user);
    auto it = c.streams.find(stream_id);
    if (it == c.streams.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    auto& s = it->second;
    const auto body = s.answer.bytes();
    const std::size_t n = std::min(length, body.size() - s.sent);
    std::copy_n(body.data() + s.sent, n, buf);
    s.sent += n;
    if (s.sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
}

nghttp2_nv header(std::string_view name, std::string_view value) {
    return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                      NGHTTP2_NV_FLAG_NONE};
}

int respond(nghttp2_session* session, std::int32_t stream_id, H2Connection& c, H2Stream& s) {
    RequestView view{s.method, s.path, [&s](std::string_view name) -> std::optional<std::string_view> {
                         auto it = s.headers.find(name);
                         if (it == s.headers.end()) return std::nullopt;
                         return std::string_view(it->second);
                     }};
    RouteResult result = route_request(view);
    // No upgrade exists in HTTP/2 (its connection header is refused): answered as not found.
    s.answer = std::holds_alternative<Answer>(result) ? std::get<Answer>(result) : Answer{404, {}, {}, {}, {}};
    s.status = std::to_string(s.answer.status);
    s.content_length = std::to_string(s.answer.bytes().size());
    std::vector<nghttp2_nv> nva{header(":status", s.status)};
    if (!s.answer.content_type.empty()) nva.push_back(header("content-type", s.answer.content_type));
    if (!s.answer.cache_control.empty()) nva.push_back(header("cache-control", s.answer.cache_control));
    nva.push_back(header("content-length", s.content_length));
    nghttp2_data_provider provider{};
    provider.read_callback = read_body;
    // A HEAD answer is the GET answer's headers alone.
    const bool with_body = s.method != "HEAD" && !s.answer.bytes().empty();
    s.answering = true;
    ++c.answering;
    return nghttp2_submit_response(session, stream_id, nva.data(), nva.size(), with_body ? &provider : nullptr);
}

int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
        conn_of(user).streams[frame->hd.stream_id] = H2Stream{};
    return 0;
}

int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
              const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
    auto it = conn_of(user).streams.find(frame->hd.stream_id);
    if (it == conn_of(user).streams.end()) return 0;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    if (n == ":method")
        it->second.method = v;
    else if (n == ":path")
        it->second.path = v;
    else if (!n.starts_with(':'))
        it->second.headers.emplace(std::string(n), std::string(v));
    return 0;
}

int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id, const std::uint8_t*, std::size_t len,
                  void* user) {
    auto& c = conn_of(user);
    auto it = c.streams.find(stream_id);
    if (it == c.streams.end()) return 0;
    it->second.body_bytes += len;
    // Bodies are never read; an oversized one ends the connection.
    if (it->second.body_bytes > c.max_body) nghttp2_session_terminate_session(session, NGHTTP2_ENHANCE_YOUR_CALM);
    return 0;
}

int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
        auto& c = conn_of(user);
        auto it = c.streams.find(frame->hd.stream_id);
        if (it != c.streams.end())
            return respond(session, frame->hd.stream_id, c, it->second) == 0 ? 0 : NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
}

int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user) {
    auto& c = conn_of(user);
    auto it = c.streams.find(stream_id);
    if (it == c.streams.end()) return 0;
    if (it->second.answering) --c.answering;
    c.streams.erase(it);
    return 0;
}

}  // namespace

asio::awaitable<void> serve_http2(std::shared_ptr<ServerScope> scope, TlsStream& stream, beast::flat_buffer& buffer,
                                  const std::string& peer, ConnectionEntry& entry) {
    H2Connection c;
    c.max_body = scope->options.max_request_body;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    const int made = nghttp2_session_server_new(&c.session, callbacks, &c);
    nghttp2_session_callbacks_del(callbacks);
    if (made != 0) {
        log::debug(log::kNetworking, "HTTPS connection from {} ended: {}", peer, nghttp2_strerror(made));
        co_return;
    }
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxStreams},
                                               {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindow}};
    nghttp2_submit_settings(c.session, NGHTTP2_FLAG_NONE, settings, 2);
    nghttp2_session_set_local_window_size(c.session, NGHTTP2_FLAG_NONE, 0, kWindow);

    auto& tcp = beast::get_lowest_layer(stream);
    beast::error_code ec;
    std::string failure;
    std::vector<std::uint8_t> out;  // at most the bound and one frame
    // Without an answer in progress the connection waits for requests, and may give up its place.
    const auto note_state = [&] { entry.set_state(c.answering == 0 ? SlotState::Waiting : SlotState::Answering); };
    for (;;) {
        // Feed what arrived.
        const auto data = buffer.data();
        if (data.size() > 0) {
            const auto used =
                nghttp2_session_mem_recv(c.session, static_cast<const std::uint8_t*>(data.data()), data.size());
            if (used < 0) {
                failure = nghttp2_strerror(static_cast<int>(used));
                break;
            }
            buffer.consume(static_cast<std::size_t>(used));
        }
        note_state();
        // Send what is due, a bounded part at a time: nghttp2 produces the next part only once the
        // last one is written, so a peer that reads slowly holds back our answers, not our memory.
        for (;;) {
            out.clear();
            while (out.size() < kMaxPendingBytes) {
                const std::uint8_t* chunk = nullptr;
                const auto n = nghttp2_session_mem_send(c.session, &chunk);
                if (n < 0) {
                    failure = nghttp2_strerror(static_cast<int>(n));
                    break;
                }
                if (n == 0) break;
                out.insert(out.end(), chunk, chunk + n);
            }
            if (!failure.empty() || out.empty()) break;
            tcp.expires_after(scope->options.write_timeout);
            co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(use_awaitable, ec));
            if (ec) break;
        }
        if (!failure.empty() || ec) break;
        if (!nghttp2_session_want_read(c.session) && !nghttp2_session_want_write(c.session)) break;
        note_state();
        tcp.expires_after(scope->options.http2_idle);
        const std::size_t got =
            co_await stream.async_read_some(buffer.prepare(16384), asio::redirect_error(use_awaitable, ec));
        if (ec) break;
        buffer.commit(got);
    }
    if (!failure.empty())
        log::debug(log::kNetworking, "HTTPS connection from {} ended: {}", peer, failure);
    else if (ec && ec != asio::error::eof && ec != asio::ssl::error::stream_truncated)
        log::debug(log::kNetworking, "HTTPS connection from {} ended: {}", peer, ec.message());
}

}  // namespace nv::web
