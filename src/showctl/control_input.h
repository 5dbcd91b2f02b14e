#pragma once
// What the OSC, Art-Net and sACN control inputs share: the publish hook onto the event bus,
// the watched-slot rule, and a listening UDP socket that, on Linux, still hears broadcasts
// when the user picked one interface.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "msg/event_type.h"
#include "msg/network_command.h"
#include "showctl/service_types.h"

namespace nv::bus {
class Mediator;
}

namespace nv::showctl {

using Publish = std::function<void(msg::EventType)>;

// Publishes on the bus; the outcome is not looked at.
Publish publish_to(std::shared_ptr<bus::Mediator> bus);

// The live-deck slot rule of the Art-Net and sACN inputs: every new value is remembered, and
// only values 0 to 6 that differ from the last one become an event.
class SlotWatch {
public:
    // The event to publish for `value`, if any.
    std::optional<msg::EventType> take(std::uint8_t value);

private:
    std::optional<std::uint8_t> last_;
};

bool is_loopback(const boost::asio::ip::address& address);

// A UDP listener. A socket bound to one unicast IPv4 address on Linux misses the broadcasts
// of that interface, so such a listener binds the wildcard address and keeps only datagrams
// sent to that address or broadcast on its interface.
class ListenSocket {
public:
    // Binds `requested`; the error is the bind error's text (the address not on this machine,
    // the port in use). `reuse` sets SO_REUSEADDR.
    static std::expected<ListenSocket, std::string> bind(const boost::asio::any_io_executor& ex,
                                                         const boost::asio::ip::udp::endpoint& requested,
                                                         bool reuse = false);

    // Waits for the next datagram meant for the requested address and copies at most
    // `buffer.size()` bytes of it; returns the number of bytes copied.
    boost::asio::awaitable<std::expected<std::size_t, boost::system::error_code>> receive(
        std::span<std::uint8_t> buffer);

    // Takes a socket bound elsewhere, with no destination filter.
    static ListenSocket adopt(boost::asio::ip::udp::socket socket);

    boost::asio::ip::udp::socket& socket() { return *socket_; }

private:
    struct Filter {
        std::uint32_t address = 0;    // host order
        std::uint32_t broadcast = 0;  // directed broadcast of its interface
        unsigned interface_index = 0;
    };
    bool wanted(std::uint32_t destination, unsigned interface_index) const;

    std::unique_ptr<boost::asio::ip::udp::socket> socket_;
    std::optional<Filter> filter_;
};

using Received = std::expected<std::size_t, boost::system::error_code>;

// The next datagram for `socket`, or nothing once stop is requested. A stop request ends the
// socket's pending wait (posted to the socket's executor); receiving is never cancelled half-way.
boost::asio::awaitable<std::optional<Received>> receive_or_stop(ListenSocket& socket, std::span<std::uint8_t> buffer,
                                                                std::stop_token stop);

}  // namespace nv::showctl
