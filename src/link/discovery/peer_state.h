#pragma once
// What one Link peer announces, the messages from the receive loops to the peer gateway and
// from the gateway to the peer observer, and the changes the peer table reports.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "link/session/types.h"

namespace nv::link {

struct PeerState {
    NodeId node_id;
    SessionId session_id;
    Timeline timeline;
    StartStopState start_stop_state;
    std::optional<Endpoint4> measurement_endpoint;
    std::optional<Endpoint4> audio_endpoint;
    bool operator==(const PeerState&) const = default;
};

// Timeline, SessionMembership, StartStopState, then the measurement endpoint when present
// (never the audio endpoint).
std::vector<PayloadEntry> build_peer_state_payload(const PeerState& state);
// The peer state an ALIVE or RESPONSE carries: first endpoints, last timeline, session and
// start/stop state; defaults for what is missing.
PeerState peer_state_from_entries(const NodeId& node, const std::vector<PayloadEntry>& entries);

// Receive loops -> gateway.
struct GatewayPeerState {
    PeerState state;
    std::uint8_t ttl = 0;
};
struct GatewayByeBye {
    NodeId node;
};
using GatewayMessage = std::variant<GatewayPeerState, GatewayByeBye>;

// Gateway -> peer observer.
struct SawPeer {
    PeerState state;
};
struct PeerLeftEvent {
    NodeId node;
};
struct PeerTimedOut {
    NodeId node;
};
using GatewayEvent = std::variant<SawPeer, PeerLeftEvent, PeerTimedOut>;

// Peer table -> controller.
namespace change {
struct SessionMembership {
    bool operator==(const SessionMembership&) const = default;
};
struct SessionTimeline {
    SessionId session;
    Timeline timeline;
    bool operator==(const SessionTimeline&) const = default;
};
struct SessionStartStop {
    SessionId session;
    StartStopState state;
    bool operator==(const SessionStartStop&) const = default;
};
struct PeerLeft {
    bool operator==(const PeerLeft&) const = default;
};
struct AudioEndpoint {
    NodeId node;
    std::optional<Endpoint4> endpoint;
    bool operator==(const AudioEndpoint&) const = default;
};
}  // namespace change
using PeerStateChange = std::variant<change::SessionMembership, change::SessionTimeline, change::SessionStartStop,
                                     change::PeerLeft, change::AudioEndpoint>;
using PeerStateChanges = std::vector<PeerStateChange>;

// Channel capacities.
inline constexpr std::size_t kGatewayMessageCapacity = 256;
inline constexpr std::size_t kGatewayEventCapacity = 256;
inline constexpr std::size_t kChangeCapacity = 64;
// Most nodes the peer table and the gateway's timeouts hold; more are ignored.
inline constexpr std::size_t kMaxPeers = 1024;

}  // namespace nv::link
