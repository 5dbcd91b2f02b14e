#pragma once
// What the OSC, Art-Net and sACN control inputs share: the publish hook onto the event bus,
// the watched-slot rule, and a listening UDP socket that holds only the address the user picked
// and still hears that interface's broadcasts.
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
#include <string_view>
#include <vector>

#include "async/service_args.h"
#include "msg/event_type.h"
#include "msg/network_command.h"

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

// Why a control input could not take its listen address, as far as the user can act on it.
enum class ListenFault { NotOnThisMachine, PortTaken, Other };

// The fault a bind or group join error stands for.
ListenFault listen_fault(const boost::system::error_code& cause);

// What the start error of `input` ("OSC", "Art-Net", "sACN") says after "... input is off": how
// to pick again where the address is not on this machine, the port's owner where another program
// holds it, nothing where neither fits.
std::string listen_advice(std::string_view input, ListenFault fault);

// A UDP listener. Bound to one unicast IPv4 address, it holds the port on that address only, so
// other programs may listen on the same port on other addresses. Linux hands broadcasts only to
// sockets bound to the wildcard or to the broadcast address itself, so such a listener also opens
// companions on its interface's directed broadcast address and on 255.255.255.255, each keeping
// only datagrams that arrived on that interface. Datagrams of all its sockets come out in the
// order they arrived.
class ListenSocket {
public:
    // Binds `requested`; the error is the bind error (the address not on this machine, the port
    // in use). `reuse` sets SO_REUSEADDR. A companion that cannot be bound (another
    // program holds that broadcast address) is left out.
    static std::expected<ListenSocket, boost::system::error_code> bind(const boost::asio::any_io_executor& ex,
                                                                       const boost::asio::ip::udp::endpoint& requested,
                                                                       bool reuse = false);

    // Waits for the next datagram meant for the requested address and copies at most
    // `buffer.size()` bytes of it; returns the number of bytes copied.
    boost::asio::awaitable<std::expected<std::size_t, boost::system::error_code>> receive(
        std::span<std::uint8_t> buffer);

    // Takes a socket bound elsewhere, with no companions.
    static ListenSocket adopt(boost::asio::ip::udp::socket socket);

    // The socket bound to the requested address.
    boost::asio::ip::udp::socket& socket() { return sockets_.front().socket; }

    // Ends a pending receive with operation_aborted.
    void cancel();

private:
    struct Member {
        boost::asio::ip::udp::socket socket;
        unsigned interface_index = 0;  // non-zero: only datagrams that arrived on this interface
    };
    using Read = std::expected<std::optional<std::size_t>, boost::system::error_code>;
    using Peek = std::expected<std::optional<std::int64_t>, boost::system::error_code>;
    static Read take(Member& member, std::span<std::uint8_t> buffer);
    static Peek arrival_of_next(Member& member);
    boost::asio::awaitable<boost::system::error_code> wait_readable();

    std::vector<Member> sockets_;
};

using Received = std::expected<std::size_t, boost::system::error_code>;

// The next datagram for `socket`, or nothing once stop is requested. A stop request ends the
// socket's pending wait (posted to the socket's executor); receiving is never cancelled half-way.
boost::asio::awaitable<std::optional<Received>> receive_or_stop(ListenSocket& socket, std::span<std::uint8_t> buffer,
                                                                std::stop_token stop);

}  // namespace nv::showctl
