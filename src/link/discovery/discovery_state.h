#pragma once
// Gives a messenger discovery's shared state: the own node and state, the enable gates, the
// send bookkeeping, the gateway's timeouts and the channels to the gateway and the observer.
#include "link/discovery/messenger.h"

namespace nv::link {

struct DiscoveryReceivers {
    async::AsyncReceiver<GatewayMessage> gateway_messages;
    async::AsyncReceiver<GatewayEvent> gateway_events;
};

DiscoveryReceivers attach_discovery_state(Messenger& m, const PeerState& self, LinkTime time);

}  // namespace nv::link
