#pragma once
// The peer observer: applies the gateway's events to the peer table, one at a time, only while
// the Link gate stands at Enabled.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "link/discovery/peers.h"
#include "link/session/enable_gate.h"

namespace nv::link {

// Ends when the gateway channel has no sender left, or the gate's publisher is gone.
boost::asio::awaitable<void> run_peer_observer(std::shared_ptr<EnableGate> gate, EnableReceiver rx,
                                               std::shared_ptr<std::atomic<std::uint64_t>> ack,
                                               async::AsyncReceiver<GatewayEvent> events, Peers table);

}  // namespace nv::link
