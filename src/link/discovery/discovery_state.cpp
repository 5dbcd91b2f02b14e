#include "link/discovery/discovery_state.h"

namespace nv::link {

DiscoveryReceivers attach_discovery_state(Messenger& m, const PeerState& self, LinkTime time) {
    m.node_id = self.node_id;
    m.self_peer_state = std::make_shared<SelfPeerState>();
    m.self_peer_state->state = self;
    m.link_enabled = std::make_shared<std::atomic<bool>>(false);
    m.time = std::move(time);
    m.last_broadcast = std::make_shared<LastBroadcast>();
    m.last_broadcast->at = m.time.now();
    m.broadcast_wakeup = std::make_shared<Notify>();
    m.peer_timeouts = std::make_shared<PeerTimeouts>();
    m.gateway_gate = std::make_shared<EnableGate>();
    m.link_gate = std::make_shared<EnableGate>();
    m.gateway_epoch = m.time.now();
    m.live_prunes = std::make_shared<std::atomic<int>>(0);
    m.prune_schedule = std::make_shared<PruneSchedule>();
    m.measurement = std::make_shared<MeasurementRecord>();
    auto [messages_tx, messages_rx] = async::make_async_channel<GatewayMessage>(kGatewayMessageCapacity);
    auto [events_tx, events_rx] = async::make_async_channel<GatewayEvent>(kGatewayEventCapacity);
    m.gateway_messages = std::move(messages_tx);
    m.gateway_events = std::move(events_tx);
    return {std::move(messages_rx), std::move(events_rx)};
}

}  // namespace nv::link
