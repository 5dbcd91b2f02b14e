#include "link/session/responder.h"

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "link/session/measurement_message.h"

namespace nv::link {

namespace asio = boost::asio;

bool PongRateLimit::allow(const asio::ip::udp::endpoint& source, Micros now) {
    auto it = windows_.find(source);
    if (it == windows_.end()) {
        // Many sources at once: forget the old windows rather than grow without bound.
        if (windows_.size() >= kMaxTrackedSources)
            std::erase_if(windows_, [&](const auto& w) { return now - w.second.start >= Micros{1'000'000}; });
        if (windows_.size() >= kMaxTrackedSources) return false;
        it = windows_.emplace(source, Window{now, 0}).first;
    }
    Window& w = it->second;
    if (now - w.start >= Micros{1'000'000} || now < w.start) w = Window{now, 0};
    if (w.count >= kMaxPongsPerSecond) return false;
    ++w.count;
    return true;
}

std::optional<std::vector<std::uint8_t>> Responder::answer(std::span<const std::uint8_t> datagram,
                                                           const asio::ip::udp::endpoint& source) {
    auto message = parse_measurement(datagram);
    if (!message) return std::nullopt;
    const auto* ping = std::get_if<Ping>(&*message);
    if (!ping) return std::nullopt;
    const Micros now = clock.now();
    if (!limit.allow(source, now)) return std::nullopt;
    const auto value = session->read();
    return encode_pong(value.session, value.xform.ghost(now), datagram);
}

asio::awaitable<void> run_responder(std::shared_ptr<asio::ip::udp::socket> socket, Responder responder) {
    std::array<std::uint8_t, kMaxMeasurementMessage + 1> buffer{};
    for (;;) {
        asio::ip::udp::endpoint from;
        boost::system::error_code ec;
        const auto n = co_await socket->async_receive_from(asio::buffer(buffer), from,
                                                           asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !socket->is_open()) co_return;
        if (ec) {
            // A failing socket must not spin the runtime.
            asio::steady_timer pause(socket->get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        if (auto pong = responder.answer(std::span(buffer.data(), n), from)) {
            boost::system::error_code send_ec;
            socket->send_to(asio::buffer(*pong), from, 0, send_ec);
        }
    }
}

}  // namespace nv::link
