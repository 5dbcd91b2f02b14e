#include "net/network_handle.h"

#include "core/log.h"

namespace nv::net {

namespace {
std::expected<void, msg::NetworkCommand> send_or_return(core::Sender<msg::NetworkCommand>& sender,
                                                        msg::NetworkCommand c) {
    // core::Sender consumes the value, so a copy goes in and the original can come back.
    if (sender.send(c)) return {};
    return std::unexpected(std::move(c));
}
}  // namespace

std::expected<void, msg::NetworkCommand> send_udp_value_packet(core::Sender<msg::NetworkCommand>& sender,
                                                               std::string host, std::uint16_t port,
                                                               std::uint8_t value) {
    return send_or_return(sender, msg::cmd::SendUdp{std::move(host), port, std::nullopt, {3, value}});
}

std::expected<void, msg::NetworkCommand> send_publish_chat(core::Sender<msg::NetworkCommand>& sender,
                                                           std::vector<std::uint8_t> envelope) {
    return send_or_return(sender, msg::cmd::PublishChat{std::move(envelope)});
}

std::expected<void, msg::NetworkCommand> start_ambrel(NetworkHandle& handle) {
    log::info(log::kNetworking, "start_ambrel() called (regenerate={}, already_running={})", false,
              handle.shared->relay_client_running.load());
    return send_or_return(handle.commands, msg::cmd::StartAmbrel{false});
}

}  // namespace nv::net
