// Single datagrams: raw UDP, OSC to the configured or a named target, grandMA3 tempo lines.
// Each send is one attempt on the shared send socket of the target's family (IPv4, or IPv6 for a
// bracketed address); failures end in one error line. The configured OSC output also keeps why it
// cannot send in the OscOutput fault, for the OSC page and the script console.
#include "net/osc_output.h"

#include <boost/asio/redirect_error.hpp>

#include "core/log.h"
#include "net/network_state.h"
#include "net/osc_encode.h"

namespace nv::net {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

// What the OSC page and the script console show while the configured OSC output cannot send.
std::string send_fault(const udp::endpoint& to, const std::string& error) {
    return fmt::format("OSC output cannot send to {}: {}", platform::endpoint_text(to), error);
}

awaitable<void> send_once(async::UdpSocketRef socket, std::vector<std::uint8_t> bytes, udp::endpoint to,
                          const char* kind, std::string destination, std::optional<OscOutputReport> report) {
    boost::system::error_code ec;
    co_await socket->async_send_to(asio::buffer(bytes), to, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) log::error(log::kNetworking, "Failed to send {} packet to {}: {}", kind, destination, ec.message());
    if (report) (*report)(ec ? send_fault(to, ec.message()) : std::string());
}

std::string trim(std::string_view s) {
    const auto blank = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::string osc_output_block(const NetworkShared& shared) {
    if (!shared.osc_output_on.load()) return "OSC is off (Settings, OSC: Enable OSC), so nothing is sent";
    return shared.faults.cause(Service::OscOutput);
}

std::string ma3_command_line(const std::string& command_template, double bpm) {
    const std::string value = fmt::format("{:.2f}", bpm);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = command_template.find("$BPM", from)) != std::string::npos; from = at + 4) {
        out.append(command_template, from, at - from);
        out += value;
    }
    out.append(command_template, from);
    return out;
}

void NetworkState::send_datagram(std::vector<std::uint8_t> bytes, const udp::endpoint& to, const char* kind,
                                 std::string destination, std::optional<OscOutputReport> report) {
    async::UdpSocketRef socket = send_socket_;
    if (to.address().is_v6()) {
        if (!send_socket_v6_) {
            auto opened = platform::open_udp(ex_, {.bind_address = asio::ip::address_v6::any()});
            if (!opened) {
                log::error(log::kNetworking, "Failed to send {} packet to {}: {}", kind, destination,
                           opened.error().code.message());
                if (report) (*report)(send_fault(to, opened.error().code.message()));
                return;
            }
            send_socket_v6_ = std::make_shared<udp::socket>(std::move(*opened));
        }
        socket = send_socket_v6_;
    }
    async::spawn_detached(
        ex_, send_once(std::move(socket), std::move(bytes), to, kind, std::move(destination), std::move(report)));
}

std::expected<udp::endpoint, std::string> NetworkState::check_osc_target() {
    std::expected<udp::endpoint, std::string> out =
        std::unexpected(std::string("OSC target address and port not set."));
    std::string fault = "OSC output cannot send: no OSC send address is set";
    if (osc_target_host_) {
        const std::string host = log::escape_control(*osc_target_host_);
        auto to = platform::parse_target(*osc_target_host_, osc_target_port_);
        if (to) return *to;
        out = std::unexpected(fmt::format("Invalid OSC target address {}: {}", host, to.error()));
        fault = fmt::format("OSC output cannot send: the OSC send address \"{}\" is not an IP address ({})", host,
                            to.error());
    }
    if (shared_->osc_output_on.load()) shared_->faults.set(Service::OscOutput, std::move(fault));
    return out;
}

void NetworkState::send_to_host(const std::string& host, std::uint16_t port, std::vector<std::uint8_t> bytes,
                                const char* kind) {
    auto to = platform::parse_target(host, port);
    if (!to) {
        log::error(log::kNetworking, "Invalid {} target address {}: {}", kind, log::escape_control(host), to.error());
        return;
    }
    send_datagram(std::move(bytes), *to, kind, log::escape_control(host));
}

// The group, when there is one, wins over the host.
awaitable<void> NetworkState::on(msg::cmd::SendUdp& c) {
    if (c.multicast_group) {
        auto to = platform::parse_target(*c.multicast_group, c.port);
        if (!to) {
            log::error(log::kNetworking, "Invalid multicast address {}: {}", log::escape_control(*c.multicast_group),
                       to.error());
            co_return;
        }
        send_datagram(std::move(c.payload), *to, "UDP", platform::endpoint_text(*to));
        co_return;
    }
    send_to_host(c.host, c.port, std::move(c.payload), "UDP");
}

// Sending needs no listener: the output follows OSC's switch, whether or not the listener could bind.
awaitable<void> NetworkState::on(msg::cmd::SendOsc& c) {
    if (!shared_->osc_output_on.load()) co_return;
    auto to = check_osc_target();
    if (!to) {
        log::error(log::kNetworking, "{}", to.error());
        co_return;
    }
    send_datagram(encode_osc(c.message), *to, "OSC", log::escape_control(*osc_target_host_),
                  OscOutputReport{shared_, osc_output_settings_, osc_output_settings_->load()});
}

awaitable<void> NetworkState::on(msg::cmd::SendOscTo& c) {
    send_to_host(c.host, c.port, encode_osc(c.message), "OSC");
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SendMa3Bpm& c) {
    if (!ma3_enabled_ || !ma3_command_template_) co_return;
    msg::OscMessage message{ma3_base_address_.value_or("/gma3/cmd"), {ma3_command_line(*ma3_command_template_, c.bpm)}};
    if (!ma3_target_) {
        log::error(log::kNetworking, "MA3 target address not set.");
        co_return;
    }
    const udp::endpoint to = *ma3_target_;
    send_datagram(encode_osc(message), to, "OSC", platform::endpoint_text(to));
}

// A new target drops the old one's send failure; one that cannot be sent to is reported at once.
awaitable<void> NetworkState::on(msg::cmd::SetOscTarget& c) {
    osc_target_host_ = std::move(c.host);
    osc_target_port_ = c.port;
    osc_output_settings_->fetch_add(1);
    shared_->faults.clear(Service::OscOutput);
    (void)check_osc_target();
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetMa3Command& c) {
    ma3_command_template_ = std::move(c.template_text);
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetMa3Target& c) {
    auto to = platform::parse_target(c.host, c.port);
    if (!to) {
        log::error(log::kNetworking, "Invalid MA3 target address {}: {}", log::escape_control(c.host), to.error());
        co_return;  // the previous target stays in force
    }
    ma3_target_ = *to;
}

awaitable<void> NetworkState::on(msg::cmd::SetMa3BaseAddress& c) {
    if (trim(c.address).empty())
        ma3_base_address_.reset();
    else
        ma3_base_address_ = std::move(c.address);
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetMa3Enabled& c) {
    ma3_enabled_ = c.enabled;
    co_return;
}

}  // namespace nv::net
