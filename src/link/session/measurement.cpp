#include "link/session/measurement.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

#include "link/race.h"
#include "link/session/measurement_message.h"
#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;

std::optional<Micros> median_offset(std::span<const PongSample> samples) {
    std::vector<Micros> offsets;
    for (const auto& s : samples) {
        // A ghost time no clock reaches (a hostile pong) would overflow the sums below and later.
        if (s.ghost > kMaxGhostTime || s.ghost < -kMaxGhostTime) continue;
        const Micros rtt = s.received - s.sent;
        if (rtt < Micros{0} || rtt >= kMaxRoundTrip) continue;
        offsets.push_back(s.ghost - (s.sent + rtt / 2));
    }
    if (offsets.size() < kMinSamples) return std::nullopt;
    std::sort(offsets.begin(), offsets.end());
    const std::size_t mid = offsets.size() / 2;
    if (offsets.size() % 2) return offsets[mid];
    return offsets[mid - 1] + (offsets[mid] - offsets[mid - 1]) / 2;
}

namespace {

asio::awaitable<void> sleep_for(Micros d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// The ghost time of the latest pong: the next ping carries it back.
using LastGhost = std::optional<Micros>;

asio::awaitable<void> collect(asio::ip::udp::socket& socket, asio::ip::udp::endpoint peer, SessionId session,
                              HostClock clock, std::vector<PongSample>& out, LastGhost& last_ghost) {
    std::array<std::uint8_t, kMaxMeasurementMessage + 1> buffer{};
    for (;;) {
        asio::ip::udp::endpoint from;
        boost::system::error_code ec;
        const auto n = co_await socket.async_receive_from(asio::buffer(buffer), from,
                                                          asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            co_await sleep_for(Micros{5'000});
            continue;
        }
        const Micros received = clock.now();
        if (from != peer) continue;
        auto message = parse_measurement(std::span(buffer.data(), n));
        if (!message) continue;
        const auto* pong = std::get_if<Pong>(&*message);
        if (!pong || pong->session != session) continue;
        last_ghost = pong->ghost;
        if (out.size() < static_cast<std::size_t>(kPingCount)) out.push_back({pong->host, received, pong->ghost});
    }
}

asio::awaitable<void> send_pings(asio::ip::udp::socket& socket, asio::ip::udp::endpoint peer, HostClock clock,
                                 const LastGhost& last_ghost) {
    for (int i = 0; i < kPingCount; ++i) {
        if (i) co_await sleep_for(kPingInterval);
        const auto bytes = encode_ping(Ping{clock.now(), last_ghost});
        boost::system::error_code ec;
        socket.send_to(asio::buffer(bytes), peer, 0, ec);
    }
    co_await sleep_for(kMaxRoundTrip);
}

}  // namespace

asio::awaitable<std::optional<Micros>> measure_peer(Endpoint4 peer, SessionId session, HostClock clock) {
    // Close-on-exec: a child started meanwhile must not hold it.
    auto opened = platform::open_udp(co_await asio::this_coro::executor, {});
    if (!opened) co_return std::nullopt;
    asio::ip::udp::socket& socket = *opened;
    const asio::ip::udp::endpoint to(asio::ip::address_v4(peer.address), peer.port);
    std::vector<PongSample> samples;
    LastGhost last_ghost;
    co_await race_void(send_pings(socket, to, clock, last_ghost), collect(socket, to, session, clock, samples, last_ghost));
    co_return median_offset(samples);
}

}  // namespace nv::link
