#include "showctl/sacn/sacn_listener.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <set>

#include "core/log.h"
#include "platform/udp.h"
#include "showctl/sacn/sacn_packet.h"

namespace nv::showctl::sacn {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::string_view kNoInterface = "no suitable network interface was found";

std::string io_error(std::string_view step) { return fmt::format("I/O error while {}", step); }

// The receiver's socket: port 5568 on every address, shared with other sACN programs, and
// only the groups this socket joined (IP_MULTICAST_ALL 0).
std::expected<udp::socket, std::string> create_receiver(const asio::any_io_executor& ex) {
    auto opened = platform::open_udp(ex, {.port = kPort, .reuse_address = true, .multicast_all_off = true});
    if (!opened) {
        switch (opened.error().step) {
            case platform::UdpStep::Reuse:
                return std::unexpected(io_error("setting SO_REUSEADDR"));
            case platform::UdpStep::MulticastAll:
                return std::unexpected(io_error("setting IP_MULTICAST_ALL"));
            case platform::UdpStep::Bind:
                return std::unexpected(io_error("binding socket"));
            default:
                return std::unexpected(io_error("creating socket"));
        }
    }
    udp::socket socket = std::move(*opened);
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return std::unexpected(io_error("setting non-blocking mode"));
    return socket;
}

std::expected<void, std::string> join_on_all(udp::socket& socket, std::uint16_t universe,
                                             const std::vector<std::uint32_t>& addresses) {
    bool joined = false;
    for (auto address : addresses)
        if (!platform::join_multicast(socket, multicast_group(universe), address)) joined = true;
    if (!joined) return std::unexpected(std::string(kNoInterface));
    return {};
}

struct JoinFailure {
    std::string text;
    ListenFault fault;
};

std::expected<void, JoinFailure> join_on_one(udp::socket& socket, std::uint16_t universe, const std::string& text) {
    // Text that names no address names none of this machine's either.
    const JoinFailure unresolved{io_error("resolving interfaces"), ListenFault::NotOnThisMachine};
    if (text.size() > 15 || text.find('\0') != std::string::npos) return std::unexpected(unresolved);
    auto address = platform::parse_ipv4(text);
    if (!address) return std::unexpected(unresolved);
    if (auto ec = platform::join_multicast(socket, multicast_group(universe), *address))
        return std::unexpected(JoinFailure{io_error("joining multicast group"), listen_fault(ec)});
    return {};
}

}  // namespace

std::vector<std::uint32_t> join_addresses(const InterfaceList& interfaces) {
    std::vector<std::uint32_t> out;
    if (!interfaces) return out;
    std::set<std::string> taken;
    for (const auto& i : *interfaces) {
        if (!i.up || (i.address >> 24) == 127 || taken.contains(i.name)) continue;
        taken.insert(i.name);
        out.push_back(i.address);
    }
    return out;
}

asio::awaitable<async::ServiceResult> sacn_listener(msg::cmd::StartSacnListener args, std::stop_token stop,
                                                    Publish publish, ListInterfaces list) {
    const auto universe = args.universe;
    if (universe == 0 || universe > 63999)
        co_return std::unexpected(fmt::format("universe {} is out of the valid range 1..=63999", universe));
    auto ex = co_await asio::this_coro::executor;
    auto created = create_receiver(ex);
    if (!created) co_return std::unexpected(created.error());
    udp::socket receiver = std::move(*created);

    if (args.listen_address.empty()) {
        auto joined = join_on_all(receiver, universe, join_addresses(list()));
        if (!joined)
            co_return std::unexpected(fmt::format(
                "could not join sACN universe {} on any interface ({}); sACN input is off", universe, joined.error()));
        log::info(log::kNetworking, "sACN listening for universe {} on all interfaces", universe);
    } else {
        const std::string where = log::escape_control(args.listen_address);
        auto joined = join_on_one(receiver, universe, args.listen_address);
        if (!joined)
            co_return std::unexpected(
                fmt::format("could not join sACN universe {} on interface {} ({}); sACN input is off{}", universe,
                            where, joined.error().text, listen_advice("sACN", joined.error().fault)));
        log::info(log::kNetworking, "sACN listening for universe {} on interface {}", universe, where);
    }

    ListenSocket socket = ListenSocket::adopt(std::move(receiver));
    std::vector<std::uint8_t> buffer(kPacketSize + 1);  // one spare byte shows an oversized datagram
    SlotWatch watch;
    for (;;) {
        auto next = receive_or_stop(socket, buffer, stop);
        auto received = co_await std::move(next);
        if (!received) co_return async::ServiceResult{};
        if (!*received) continue;  // receive errors never end the listener
        auto frame = parse_data_packet(std::span(buffer.data(), **received));
        // Unicast frames reach the port too: only the joined universe counts.
        if (!frame || frame->universe != universe || frame->start_code != 0) continue;
        if (frame->slots.size() <= args.channel) continue;
        if (auto event = watch.take(frame->slots[args.channel])) publish(std::move(*event));
    }
}

async::ServiceBody<msg::cmd::StartSacnListener> sacn_listener_service(Publish publish) {
    return [publish](msg::cmd::StartSacnListener args, std::stop_token stop) {
        return sacn_listener(std::move(args), std::move(stop), publish);
    };
}

}  // namespace nv::showctl::sacn
