#include "link/discovery/send_peer_state.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

#include "core/log.h"
#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;

void resolve_measurement_endpoint(PeerState& state, std::uint32_t interface_address) {
    if (state.measurement_endpoint && state.measurement_endpoint->address == 0)
        state.measurement_endpoint->address = interface_address;
}

asio::awaitable<void> wait_for_registration_invalidation(std::optional<IngressRegistration> registration) {
    if (!registration) {
        auto never = wait_for_lease_invalidation(nullptr);
        co_await std::move(never);
        co_return;
    }
    if (!registration->topology) {
        auto lease = wait_for_lease_invalidation(registration->lease);
        co_await std::move(lease);
        co_return;
    }
    auto racing = race(wait_for_lease_invalidation(registration->lease),
                       registration->topology->wait_for_change(registration->generation));
    (void)co_await std::move(racing);
}

namespace {

bool still_registered(const InterfaceSocketMap& map, const IngressRegistration& r) {
    auto it = map.by_address.find(r.interface.addr);
    if (it == map.by_address.end()) return false;
    bool same = it->second.socket == r.socket;
    for (const auto& more : it->second.same_address) same = same || more.socket == r.socket;
    return same && r.current();
}

asio::awaitable<void> wait_writable(std::shared_ptr<asio::ip::udp::socket> s) {
    co_await s->async_wait(asio::ip::udp::socket::wait_write, asio::use_awaitable);
}

std::optional<Error> set_send_options(asio::ip::udp::socket& s) {
    const int fd = s.native_handle();
    const int one = 1, ttl = 2;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return os_error(errno);
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) return os_error(errno);
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one) != 0) return os_error(errno);
    return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<void, Error>> send_through_registration(InterfaceSocketMap& map,
                                                                      const IngressRegistration& registration,
                                                                      const std::vector<std::uint8_t>& datagram,
                                                                      asio::ip::udp::endpoint to, AbandonWait abandon) {
    // The socket is nearly always writable: try at once, wait only when it is not.
    for (bool first = true;; first = false) {
        if (!first) {
            std::size_t winner = 0;
            try {
                auto ready =
                    race(wait_for_registration_invalidation(registration.copy()), wait_writable(registration.socket));
                if (abandon) {
                    auto wait_ready = [&]() -> asio::awaitable<void> { winner = co_await std::move(ready); };
                    auto racing = race(wait_ready(), abandon());
                    if (co_await std::move(racing) == 1)
                        co_return std::unexpected(make_error(ErrorKind::Other, std::string(kAbandoned)));
                } else {
                    winner = co_await std::move(ready);
                }
            } catch (const boost::system::system_error& e) {
                if (e.code() == asio::error::operation_aborted) throw;
                co_return std::unexpected(os_error(e.code().value()));
            }
            if (winner == 0)
                co_return std::unexpected(make_error(ErrorKind::NotConnected, "ingress lease was invalidated"));
        }
        std::lock_guard lock(map.mutex);
        if (!still_registered(map, registration))
            co_return std::unexpected(
                make_error(ErrorKind::NotConnected, "ingress socket generation is no longer registered"));
        boost::system::error_code ec;
        registration.socket->send_to(asio::buffer(datagram), to, MSG_DONTWAIT, ec);
        if (!ec) co_return std::expected<void, Error>{};
        if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
        co_return std::unexpected(os_error(ec.value()));
    }
}

asio::awaitable<bool> send_peer_state(const Messenger& messenger, const IngressRegistration& registration,
                                      DiscoveryMessageType type, asio::ip::udp::endpoint to, AbandonWait abandon) {
    PeerState state;
    {
        std::unique_lock lock(messenger.self_peer_state->mutex, std::try_to_lock);
        if (!lock.owns_lock()) co_return true;
        state = messenger.self_peer_state->state;
    }
    resolve_measurement_endpoint(state, registration.interface.addr);
    const auto entries = build_peer_state_payload(state);
    if (auto failed = set_send_options(*registration.socket)) {
        log::debug(kMessengerLog, "Failed to send peer state message: {}", failed->text);
        co_return true;
    }
    auto datagram = encode_discovery_message(messenger.node_id, type, messenger.ttl, entries, messenger.group_id);
    if (!datagram) {
        log::debug(kMessengerLog, "Failed to encode message: {}", to_text(datagram.error()));
        co_return true;
    }
    auto sending = send_through_registration(*messenger.socket_map, registration, *datagram, to, abandon);
    auto sent = co_await std::move(sending);
    if (!sent) {
        if (sent.error().text == kAbandoned) co_return false;
        log::debug(kMessengerLog, "Failed to send peer state message: {}", sent.error().text);
        co_return true;
    }
    std::unique_lock lock(messenger.last_broadcast->mutex, std::try_to_lock);
    if (lock.owns_lock()) messenger.last_broadcast->at = messenger.time.now();
    co_return true;
}

}  // namespace nv::link
