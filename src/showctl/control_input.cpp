#include "showctl/control_input.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "bus/mediator.h"
#include "core/async_stop.h"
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

namespace {

std::expected<udp::socket, std::string> open_and_bind(const asio::any_io_executor& ex, const udp::endpoint& at,
                                                      bool reuse) {
    auto opened = platform::open_udp(ex, {.bind_address = at.address(), .port = at.port(), .reuse_address = reuse});
    if (!opened) return std::unexpected(opened.error().code.message());
    return std::move(*opened);
}

}  // namespace

std::expected<ListenSocket, std::string> ListenSocket::bind(const asio::any_io_executor& ex,
                                                            const udp::endpoint& requested, bool reuse) {
    ListenSocket out;
    const auto& address = requested.address();
    if (!address.is_v4() || address.is_unspecified() || is_loopback(address)) {
        auto bound = open_and_bind(ex, requested, reuse);
        if (!bound) return std::unexpected(bound.error());
        out.socket_ = std::make_unique<udp::socket>(std::move(*bound));
        return out;
    }
    // Binding the address itself first gives the errors the user expects (not on this
    // machine, port in use); the listener then takes the wildcard address.
    {
        auto probe = open_and_bind(ex, requested, reuse);
        if (!probe) return std::unexpected(probe.error());
    }
    auto bound = open_and_bind(ex, udp::endpoint(asio::ip::address_v4::any(), requested.port()), reuse);
    if (!bound) return std::unexpected(bound.error());
    int on = 1;
    if (::setsockopt(bound->native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        return std::unexpected(boost::system::error_code(errno, boost::system::system_category()).message());
    Filter filter;
    filter.address = address.to_v4().to_uint();
    if (auto list = platform::list_ipv4_interfaces()) {
        for (const auto& i : *list) {
            if (i.address != filter.address) continue;
            filter.broadcast = i.address | ~i.netmask;
            filter.interface_index = ::if_nametoindex(i.name.c_str());
            break;
        }
    }
    out.socket_ = std::make_unique<udp::socket>(std::move(*bound));
    out.filter_ = filter;
    return out;
}

ListenSocket ListenSocket::adopt(udp::socket socket) {
    ListenSocket out;
    out.socket_ = std::make_unique<udp::socket>(std::move(socket));
    return out;
}

bool ListenSocket::wanted(std::uint32_t destination, unsigned interface_index) const {
    if (!filter_ || destination == filter_->address) return true;
    if (filter_->interface_index == 0 || interface_index != filter_->interface_index) return false;
    return destination == 0xFFFFFFFFu || destination == filter_->broadcast;
}

asio::awaitable<std::expected<std::size_t, boost::system::error_code>> ListenSocket::receive(
    std::span<std::uint8_t> buffer) {
    for (;;) {
        auto [wait_ec] = co_await socket_->async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
        if (wait_ec) co_return std::unexpected(wait_ec);
        iovec io{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket_->native_handle(), &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            co_return std::unexpected(boost::system::error_code(errno, boost::system::system_category()));
        }
        if (filter_) {
            std::uint32_t destination = 0;
            unsigned index = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = ntohl(info.ipi_addr.s_addr);
                index = static_cast<unsigned>(info.ipi_ifindex);
            }
            if (!wanted(destination, index)) continue;
        }
        co_return static_cast<std::size_t>(n);
    }
}

asio::awaitable<std::optional<Received>> receive_or_stop(ListenSocket& socket, std::span<std::uint8_t> buffer,
                                                         std::stop_token stop) {
    udp::socket& s = socket.socket();
    bool stopped = false;  // set on the socket's executor, which runs this coroutine
    // A token already stopped posts at once, so the wait below ends as soon as it starts.
    core::PostOnStop cancel_on_stop(std::move(stop), s.get_executor(), [&stopped, &s] {
        stopped = true;
        boost::system::error_code ignored;
        s.cancel(ignored);
    });
    auto received = co_await socket.receive(buffer);
    if (stopped) co_return std::nullopt;
    co_return received;
}

}  // namespace nv::showctl
