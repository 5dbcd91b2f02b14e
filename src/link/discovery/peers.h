#pragma once
// The peer table: one PeerState per other node, in first-seen order, and the session-level
// news each received state brings (a new timeline or start/stop state, a node joining or
// changing session, an audio endpoint change, a node leaving), sent to the controller.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/channel.h"
#include "link/discovery/async_send.h"
#include "link/discovery/link_time.h"
#include "link/discovery/peer_state.h"

namespace nv::link {

inline constexpr std::string_view kPeersLog = "tempo_sync::discovery::peers";

struct PeerList {
    std::mutex mutex;
    std::vector<PeerState> entries;
};

struct Peers {
    std::shared_ptr<PeerList> peers;
    NodeId self;  // the program's own node
    core::Sender<PeerStateChanges> changes;
    LinkTime time;
    std::function<void(const GatewayEvent&)> tap;  // sees each event before it is applied
    Instant last_full_warning{};
    bool warned = false;
    std::uint64_t held_full = 0;  // peers ignored since the last full-table WARN, counted in the next one
};

// Records the state and returns what changed (also when the list could not be sent).
PeerStateChanges apply_saw_peer(Peers& table, const PeerState& peer);
// Both suspend only while the list waits for room; `abandon` gives that up (the table keeps
// its update).
boost::asio::awaitable<void> saw_peer(Peers& table, PeerState peer, AbandonWait abandon = {});
boost::asio::awaitable<void> peer_left(Peers& table, NodeId node, AbandonWait abandon = {});

// Other nodes known in `session`.
std::size_t unique_session_peer_count(const SessionId& session, const std::shared_ptr<PeerList>& peers,
                                      const NodeId& self);
void reset_peers(PeerList& peers);

}  // namespace nv::link
