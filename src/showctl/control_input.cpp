#include "showctl/control_input.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "async/stop.h"
#include "bus/mediator.h"
#include "core/log.h"
#include "platform/interfaces.h"
#include "platform/udp.h"

namespace nv::showctl {

namespace asio = boost::asio;
using asio::ip::udp;

Publish publish_to(std::shared_ptr<bus::Mediator> bus) {
    return [bus = std::move(bus)](msg::EventType event) { (void)bus->publish(std::move(event)); };
}

std::optional<msg::EventType> SlotWatch::take(std::uint8_t value) {
    if (last_ && *last_ == value) return std::nullopt;
    last_ = value;
    if (value > 6) return std::nullopt;
    return msg::EventType(msg::NumericEvent{msg::kEventSelectLiveDeck, 0, static_cast<double>(value)});
}

bool is_loopback(const asio::ip::address& address) {
    if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
    return address.to_v6() == asio::ip::address_v6::loopback();
}

ListenFault listen_fault(const boost::system::error_code& cause) {
    if (cause.category() != boost::system::system_category()) return ListenFault::Other;
    switch (cause.value()) {
        case EADDRNOTAVAIL:
        case ENODEV:  // a group join on an address no interface has
            return ListenFault::NotOnThisMachine;
        case EADDRINUSE:
            return ListenFault::PortTaken;
        default:
            return ListenFault::Other;
    }
}

std::string listen_advice(std::string_view input, ListenFault fault) {
    switch (fault) {
        case ListenFault::NotOnThisMachine:
            return fmt::format(". If this machine's IP changed, re-pick the {} listen address in settings", input);
        case ListenFault::PortTaken:
            // Only the OSC port is the user's to pick; the others are the protocol's.
            if (input == "OSC")
                return ". Another program holds this port; close it or pick another OSC listen port in settings";
            return ". Another program holds this port; close it, then apply the settings again";
        case ListenFault::Other:
            break;
    }
    return {};
}

std::expected<ListenSocket, boost::system::error_code> ListenSocket::bind(const asio::any_io_executor& ex,
                                                                          const udp::endpoint& requested, bool reuse) {
    const auto& address = requested.address();
    const bool one_interface = address.is_v4() && !address.is_unspecified() && !is_loopback(address);
    auto bound = platform::open_udp(ex, {.bind_address = address,
                                         .port = requested.port(),
                                         .reuse_address = reuse,
                                         .receive_timestamps = one_interface});
    if (!bound) return std::unexpected(bound.error().code);
    ListenSocket out;
    out.sockets_.push_back({std::move(*bound), 0});
    if (!one_interface) return out;
    const std::uint32_t ip = address.to_v4().to_uint();
    auto list = platform::list_ipv4_interfaces();
    if (!list) return out;
    for (const auto& i : *list) {
        if (i.address != ip) continue;
        const unsigned index = ::if_nametoindex(i.name.c_str());
        if (index == 0) break;
        std::vector<std::uint32_t> broadcasts;
        const std::uint32_t directed = ip | ~i.netmask;
        if (directed != ip && directed != 0xFFFFFFFFu) broadcasts.push_back(directed);
        broadcasts.push_back(0xFFFFFFFFu);
        for (const auto b : broadcasts) {
            const asio::ip::address_v4 at(b);
            // Shared with any other program that listens to the same broadcasts.
            auto companion = platform::open_udp(ex, {.bind_address = at,
                                                     .port = requested.port(),
                                                     .reuse_address = true,
                                                     .packet_info = true,
                                                     .receive_timestamps = true});
            if (!companion) {
                log::debug(log::kNetworking, "Not listening for broadcasts to {}:{} ({})", at.to_string(),
                           requested.port(), companion.error().code.message());
                continue;
            }
            out.sockets_.push_back({std::move(*companion), index});
        }
        break;
    }
    return out;
}

ListenSocket ListenSocket::adopt(udp::socket socket) {
    ListenSocket out;
    out.sockets_.push_back({std::move(socket), 0});
    return out;
}

void ListenSocket::cancel() {
    for (auto& m : sockets_) {
        boost::system::error_code ignored;
        m.socket.cancel(ignored);
    }
}

namespace {

boost::system::error_code last_error() { return {errno, boost::system::system_category()}; }

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

ListenSocket::Read ListenSocket::take(Member& member, std::span<std::uint8_t> buffer) {
    const ssize_t n = ::recv(member.socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (would_block()) return std::nullopt;
    return std::unexpected(last_error());
}

// Looks at the next datagram without taking it; one that came in on another interface is
// dropped on the way.
ListenSocket::Peek ListenSocket::arrival_of_next(Member& member) {
    const int fd = member.socket.native_handle();
    for (;;) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (::recvmsg(fd, &msg, MSG_PEEK | MSG_DONTWAIT) < 0) {
            if (would_block()) return std::nullopt;
            return std::unexpected(last_error());
        }
        std::int64_t arrived = 0;
        unsigned interface_index = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                interface_index = static_cast<unsigned>(info.ipi_ifindex);
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t{};
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                arrived = std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
            }
        }
        if (member.interface_index == 0 || interface_index == member.interface_index) return arrived;
        if (::recv(fd, nullptr, 0, MSG_DONTWAIT) < 0 && !would_block()) return std::unexpected(last_error());
    }
}

asio::awaitable<boost::system::error_code> ListenSocket::wait_readable() {
    if (sockets_.size() == 1) {
        auto [ec] =
            co_await sockets_.front().socket.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
        co_return ec;
    }
    using Wait = decltype(sockets_.front().socket.async_wait(udp::socket::wait_read, asio::deferred));
    std::vector<Wait> waits;
    waits.reserve(sockets_.size());
    for (auto& m : sockets_) waits.push_back(m.socket.async_wait(udp::socket::wait_read, asio::deferred));
    auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(waits))
                               .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    co_return errors[order.front()];
}

asio::awaitable<std::expected<std::size_t, boost::system::error_code>> ListenSocket::receive(
    std::span<std::uint8_t> buffer) {
    for (;;) {
        // Waiting first always yields to the executor, so a posted stop runs even during a flood.
        if (auto ec = co_await wait_readable()) co_return std::unexpected(ec);
        Member* next = nullptr;
        if (sockets_.size() == 1) {
            next = &sockets_.front();
        } else {
            // The datagram that arrived first, whichever socket holds it.
            std::optional<std::int64_t> earliest;
            for (auto& m : sockets_) {
                auto arrived = arrival_of_next(m);
                if (!arrived) co_return std::unexpected(arrived.error());
                if (*arrived && (!earliest || **arrived < *earliest)) {
                    earliest = **arrived;
                    next = &m;
                }
            }
            if (next == nullptr) continue;
        }
        auto taken = take(*next, buffer);
        if (!taken) co_return std::unexpected(taken.error());
        if (*taken) co_return **taken;
    }
}

asio::awaitable<std::optional<Received>> receive_or_stop(ListenSocket& socket, std::span<std::uint8_t> buffer,
                                                         std::stop_token stop) {
    bool stopped = false;  // set on the socket's executor, which runs this coroutine
    // A token already stopped posts at once, so the wait below ends as soon as it starts.
    async::PostOnStop cancel_on_stop(std::move(stop), socket.socket().get_executor(), [&stopped, &socket] {
        stopped = true;
        socket.cancel();
    });
    auto received = co_await socket.receive(buffer);
    if (stopped) co_return std::nullopt;
    co_return received;
}

}  // namespace nv::showctl
