#include "link/discovery/messenger.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/ip/multicast.hpp>
#include <cerrno>

#include "core/log.h"

namespace nv::link {

namespace asio = boost::asio;

asio::awaitable<void> wait_for_lease_invalidation(std::shared_ptr<Lease> lease) {
    if (!lease) {
        Notify never;
        auto waiting = never.wait(never.epoch());
        co_await std::move(waiting);
        co_return;
    }
    for (;;) {
        const auto seen = lease->notify.epoch();
        if (lease->invalidated) co_return;
        co_await lease->notify.wait(seen);
    }
}

bool IngressRegistration::current() const {
    if (lease->invalidated) return false;
    return !topology || topology->generation() == generation;
}

IngressRegistration IngressRegistration::copy() const {
    IngressRegistration c;
    c.interface = interface;
    c.socket = socket;
    c.ingress = ingress;
    c.lease = lease;
    c.topology = topology;
    c.generation = generation;
    return c;
}

std::vector<IngressRegistration> snapshot_registrations(InterfaceSocketMap& map) {
    std::vector<IngressRegistration> out;
    std::lock_guard lock(map.mutex);
    for (const auto& [address, value] : map.by_address) {
        out.push_back(value.copy());
        for (const auto& more : value.same_address) out.push_back(more.copy());
    }
    return out;
}

namespace {

std::expected<void, Error> membership(IngressSocket& discovery_socket, int option, std::uint32_t index) {
    // By index: the 0.0.0.n interface form of ip_mreq means an address here, not an index.
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(kLinkGroup);
    request.imr_ifindex = static_cast<int>(index);
    if (::setsockopt(discovery_socket.socket->native_handle(), IPPROTO_IP, option, &request, sizeof request) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

}  // namespace

bool any_with_index(const InterfaceSocketMap& map, std::uint32_t index) {
    for (const auto& [address, value] : map.by_address) {
        if (value.interface.index == index) return true;
        for (const auto& more : value.same_address)
            if (more.interface.index == index) return true;
    }
    return false;
}

std::expected<void, Error> join_discovery_group(IngressSocket& discovery_socket, std::uint32_t index) {
    return membership(discovery_socket, IP_ADD_MEMBERSHIP, index);
}

std::expected<void, Error> leave_discovery_group(IngressSocket& discovery_socket, std::uint32_t index) {
    return membership(discovery_socket, IP_DROP_MEMBERSHIP, index);
}

void drain_discovery_socket(IngressSocket& discovery_socket) {
    std::uint8_t buffer[MAX_DISCOVERY_MESSAGE_SIZE];
    for (;;) {
        if (::recv(discovery_socket.socket->native_handle(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno == EINTR) continue;
        static log::RateLimit drain_errors;
        if (auto held = drain_errors.admit())
            log::warn(kMessengerLog, "discovery socket drain failed: {}{}", os_error(errno).text, log::held_note(*held));
        return;
    }
}

std::expected<IngressRegistration, Error> register_interface(asio::any_io_executor ex, IngressSocket& discovery_socket,
                                                             InterfaceSocketMap& map, Ipv4Interface interface,
                                                             std::shared_ptr<TopologyMonitor> topology,
                                                             std::uint64_t generation) {
    auto ingress = open_ingress_socket(std::move(ex), interface.addr, 0, true, interface.index);
    if (!ingress) return std::unexpected(ingress.error());
    IngressRegistration r;
    r.interface = std::move(interface);
    r.ingress = *ingress;
    r.socket = r.ingress->socket;
    r.lease = std::make_shared<Lease>();
    r.topology = std::move(topology);
    r.generation = generation;

    std::lock_guard lock(map.mutex);
    for (const auto& [address, value] : map.by_address) {
        bool taken = value.interface == r.interface;
        for (const auto& more : value.same_address) taken = taken || more.interface == r.interface;
        if (taken) return std::unexpected(make_error(ErrorKind::AlreadyExists, "interface is already registered"));
    }
    if (r.topology && r.topology->generation() != r.generation)
        return std::unexpected(make_error(ErrorKind::NotConnected, "interface topology changed during registration"));
    if (!any_with_index(map, r.interface.index)) {
        if (auto joined = join_discovery_group(discovery_socket, r.interface.index); !joined)
            return std::unexpected(joined.error());
    }
    drain_discovery_socket(discovery_socket);
    if (auto it = map.by_address.find(r.interface.addr); it != map.by_address.end())
        it->second.same_address.push_back(r.copy());
    else
        map.by_address.emplace(r.interface.addr, r.copy());
    return r;
}

ReceiveContext Messenger::receive_context(ReceiveStarter start_receive) const {
    return ReceiveContext{socket_map, topology, interface_change_count, group_id, ttl, std::move(start_receive)};
}

std::expected<Messenger, Error> create_messenger(asio::any_io_executor ex, MessengerOptions options) {
    auto topology = options.topology();
    if (!topology) return std::unexpected(topology.error());
    const std::uint64_t generation = (*topology)->generation();
    auto scanned = options.scan();

    auto discovery = open_ingress_socket(ex, 0, options.port, false, 0);
    if (!discovery) {
        Error e = discovery.error();
        e.text =
            "failed to bind Ableton Link multicast socket on 0.0.0.0:" + std::to_string(options.port) + ": " + e.text;
        return std::unexpected(e);
    }
    boost::system::error_code ec;
    (*discovery)->socket->set_option(asio::ip::multicast::enable_loopback(true), ec);
    if (ec) return std::unexpected(os_error(ec.value()));

    Messenger m;
    m.discovery_socket = *discovery;
    m.port = options.port;
    m.socket_map = std::make_shared<InterfaceSocketMap>();
    m.topology = *topology;
    m.interface_change_count = std::make_shared<std::atomic<std::uint64_t>>(0);

    if (!scanned) {
        log::warn(kMessengerLog, "initial discovery interface scan failed; periodic scan will retry: {}",
                  scanned.error().text);
    } else {
        for (auto& interface : *scanned) {
            const std::string text = debug_text(interface);
            const std::uint32_t address = interface.addr;
            auto r = register_interface(ex, *m.discovery_socket, *m.socket_map, std::move(interface), m.topology,
                                        generation);
            if (r)
                log::info(kMessengerLog, "joined Ableton Link multicast group on interface {}",
                          platform::ipv4_to_text(address));
            else
                log::warn(kMessengerLog, "failed to set up interface {}: {}", text, r.error().text);
        }
    }
    {
        std::lock_guard lock(m.socket_map->mutex);
        if (m.socket_map->by_address.empty())
            log::warn(kMessengerLog, "no identified discovery interface available; waiting for an interface scan");
    }
    ++*m.interface_change_count;
    return m;
}

}  // namespace nv::link
