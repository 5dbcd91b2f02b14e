#pragma once
// The peer gateway: arms each announcing peer's timeout (its ttl, at most 3 s), forwards its
// state to the peer observer, reports a BYEBYE of a known peer as PeerLeft, and prunes the
// peers whose timeout has passed as PeerTimedOut. Runs under the gateway's enable gate.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "link/discovery/async_send.h"
#include "link/discovery/messenger.h"

namespace nv::link {

inline constexpr std::string_view kGatewayLog = "tempo_sync::discovery::gateway";

struct GatewayWorker {
    std::shared_ptr<Messenger> messenger;
    std::shared_ptr<Notify> prune_signal;
    Instant last_full_warning{};  // the cap's WARN, at most one per 10 s
    bool warned = false;
    std::uint64_t held_full = 0;  // peers ignored since that WARN, counted in the next one
};

// Removes and returns the entries whose expiry is before now, from the front, in list order.
std::vector<std::pair<Instant, NodeId>> take_expired_timeouts(PeerTimeouts& timeouts, Instant epoch,
                                                              const LinkTime& time);
bool find_peer(PeerTimeouts& timeouts, const NodeId& node);

// Handles one message; `sequence` is the gate's enable number it was taken under. Given up
// where it would wait once `abandon` completes.
boost::asio::awaitable<void> handle_gateway_message(GatewayWorker& worker, GatewayMessage message,
                                                    std::uint64_t sequence, AbandonWait abandon = {});

// The worker: ends when its channel is closed or the gate's publisher is gone.
boost::asio::awaitable<void> run_peer_gateway(std::shared_ptr<Messenger> messenger,
                                              std::shared_ptr<Notify> prune_signal, EnableReceiver rx,
                                              std::shared_ptr<std::atomic<std::uint64_t>> ack,
                                              async::AsyncReceiver<GatewayMessage> messages);

// Disables the gateway's gate (waiting for the message in hand and the running prunes) and
// empties the timeouts.
boost::asio::awaitable<void> gateway_clear_state(std::shared_ptr<Messenger> messenger);

}  // namespace nv::link
