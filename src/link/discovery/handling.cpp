#include "link/discovery/handling.h"

#include "core/log.h"
#include "link/discovery/async_send.h"
#include "link/discovery/send_peer_state.h"
#include "link/session/payload.h"
#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;

asio::awaitable<void> receive_peer_state(const DiscoveryHeader& header, std::span<const std::uint8_t> payload,
                                         core::Sender<GatewayMessage>& gateway_messages, AbandonWait abandon) {
    auto entries = parse_payload_entries(payload);
    if (!entries) {
        log::debug(kMessengerLog, "dropping peer state with a malformed payload: {}", to_text(entries.error()));
        co_return;
    }
    log::debug(kMessengerLog, "sending peer state to gateway {}", to_text(header.node_id));
    auto sending = send_or_abandon<GatewayMessage>(
        gateway_messages, GatewayPeerState{peer_state_from_entries(header.node_id, *entries), header.ttl}, abandon);
    (void)co_await std::move(sending);
}

asio::awaitable<void> forward_byebye(const NodeId& node, core::Sender<GatewayMessage>& gateway_messages,
                                     AbandonWait abandon) {
    log::info(kMessengerLog, "Received BYEBYE message from peer {}", to_text(node));
    auto sending = send_or_abandon<GatewayMessage>(gateway_messages, GatewayByeBye{node}, abandon);
    auto sent = co_await std::move(sending);
    if (!sent) co_return;
    if (*sent)
        log::info(kMessengerLog, "Successfully forwarded BYEBYE event for peer {}", to_text(node));
    else
        log::debug(kMessengerLog, "Failed to send BYEBYE event: {}", core::to_text(sent->error()));
}

asio::awaitable<void> handle_discovery_message(DiscoveryHeader header, std::span<const std::uint8_t> payload,
                                               asio::ip::udp::endpoint sender, bool link_enabled,
                                               std::optional<IngressRegistration> ingress,
                                               std::shared_ptr<Messenger> messenger, AbandonWait abandon) {
    const std::string node = to_text(header.node_id);
    log::debug(kMessengerLog, "Received message type {} from peer {}", static_cast<int>(header.message_type), node);
    switch (header.message_type) {
        case DiscoveryMessageType::Alive: {
            if (!link_enabled) {
                log::debug(kMessengerLog, "ignoring ALIVE message from peer {} because Link is disabled", node);
                co_return;
            }
            if (!ingress) {
                static log::RateLimit no_ingress;
                if (auto held = no_ingress.admit())
                    log::warn(kMessengerLog, "no registered ingress interface for response to {}{}",
                              platform::endpoint_text(sender), log::held_note(*held));
                co_return;
            }
            auto responding = send_peer_state(*messenger, *ingress, DiscoveryMessageType::Response, sender, abandon);
            if (!co_await std::move(responding)) co_return;
            auto receiving = receive_peer_state(header, payload, messenger->gateway_messages, abandon);
            co_await std::move(receiving);
            co_return;
        }
        case DiscoveryMessageType::Response: {
            if (!link_enabled) {
                log::debug(kMessengerLog, "ignoring RESPONSE message from peer {} because Link is disabled", node);
                co_return;
            }
            auto receiving = receive_peer_state(header, payload, messenger->gateway_messages, abandon);
            co_await std::move(receiving);
            co_return;
        }
        case DiscoveryMessageType::ByeBye: {
            log::info(kMessengerLog, "Received BYEBYE message from peer {}", node);
            auto forwarding = forward_byebye(header.node_id, messenger->gateway_messages, abandon);
            co_await std::move(forwarding);
            co_return;
        }
        default: {
            // Any host can send these: one line per interval.
            static log::RateLimit unknown_type;
            if (auto held = unknown_type.admit())
                log::warn(kMessengerLog, "unknown message type {} from peer {}{}",
                          static_cast<int>(header.message_type), node, log::held_note(*held));
        }
    }
}

}  // namespace nv::link
