#include "link/discovery/peers.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "link/discovery/async_send.h"

namespace nv::link {

namespace asio = boost::asio;

PeerStateChanges apply_saw_peer(Peers& table, const PeerState& peer) {
    if (peer.node_id == table.self) {
        log::debug(kPeersLog, "ignoring peer state from self (node {})", to_text(peer.node_id));
        return {};
    }
    bool timeline_new = true, start_stop_new = true, membership = false, audio = false;
    {
        std::lock_guard lock(table.peers->mutex);
        auto& entries = table.peers->entries;
        for (const auto& e : entries) {
            if (e.session_id == peer.session_id && e.timeline == peer.timeline) timeline_new = false;
            if (e.start_stop_state == peer.start_stop_state) start_stop_new = false;
        }
        auto known =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.node_id == peer.node_id; });
        if (known != entries.end()) {
            membership = known->session_id != peer.session_id;
            audio = known->audio_endpoint != peer.audio_endpoint;
            *known = peer;
        } else if (entries.size() >= kMaxPeers) {
            const Instant now = table.time.now();
            if (!table.warned || now - table.last_full_warning >= std::chrono::seconds(10)) {
                table.warned = true;
                table.last_full_warning = now;
                log::warn(kPeersLog, "ignoring peer {}: {} peers are already known{}", to_text(peer.node_id), kMaxPeers,
                          log::held_note(std::exchange(table.held_full, 0)));
            } else {
                ++table.held_full;
            }
            return {};
        } else {
            entries.push_back(peer);
            membership = audio = true;
        }
    }
    PeerStateChanges changes;
    if (timeline_new) {
        log::debug(kPeersLog, "session timeline changed");
        changes.emplace_back(change::SessionTimeline{peer.session_id, peer.timeline});
    }
    if (start_stop_new) {
        log::debug(kPeersLog, "session start stop changed");
        changes.emplace_back(change::SessionStartStop{peer.session_id, peer.start_stop_state});
    }
    if (membership) {
        log::debug(kPeersLog, "session membership changed");
        changes.emplace_back(change::SessionMembership{});
    }
    if (audio) {
        log::debug(kPeersLog, "audio endpoint changed");
        changes.emplace_back(change::AudioEndpoint{peer.node_id, peer.audio_endpoint});
    }
    return changes;
}

asio::awaitable<void> saw_peer(Peers& table, PeerState peer, AbandonWait abandon) {
    auto changes = apply_saw_peer(table, peer);
    if (changes.empty()) co_return;
    log::debug(kPeersLog, "sending peer state changes to controller");
    auto sending = send_or_abandon(table.changes, std::move(changes), abandon);
    auto sent = co_await std::move(sending);
    if (sent && !*sent) log::debug(kPeersLog, "Failed to send peer state changes: channel closed");
}

asio::awaitable<void> peer_left(Peers& table, NodeId node, AbandonWait abandon) {
    const std::string text = to_text(node);
    log::info(kPeersLog, "Processing peer_left for node {}", text);
    std::size_t before = 0, after = 0;
    {
        std::lock_guard lock(table.peers->mutex);
        auto& entries = table.peers->entries;
        before = entries.size();
        std::erase_if(entries, [&](const auto& e) {
            if (e.node_id != node) return false;
            log::info(kPeersLog, "Removing peer {} from peers list", text);
            return true;
        });
        after = entries.size();
    }
    log::info(kPeersLog, "Peer count changed from {} to {} after removing peer {}", before, after, text);
    if (before == after) {
        log::info(kPeersLog, "No session membership change for peer {} (peer not found in list)", text);
        co_return;
    }
    log::info(kPeersLog, "Session membership changed due to peer {} leaving, sending PeerLeft event", text);
    auto sending = send_or_abandon(table.changes, PeerStateChanges{change::PeerLeft{}}, abandon);
    auto sent = co_await std::move(sending);
    if (!sent) co_return;
    if (*sent)
        log::info(kPeersLog, "Successfully sent PeerLeft event for peer {}", text);
    else
        log::debug(kPeersLog, "Failed to send peer left event: channel closed");
}

std::size_t unique_session_peer_count(const SessionId& session, const std::shared_ptr<PeerList>& peers,
                                      const NodeId& self) {
    std::lock_guard lock(peers->mutex);
    const auto& entries = peers->entries;
    log::debug(kPeersLog, "unique_session_peer_count: looking for session_id={}, self_node_id={}", to_text(session),
               to_text(self));
    log::debug(kPeersLog, "unique_session_peer_count: total peers in list: {}", entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        log::debug(kPeersLog, "  peer[{}]: node_id={}, session_id={}", i, to_text(entries[i].node_id),
                   to_text(entries[i].session_id));
    std::vector<NodeId> selected;
    for (const auto& e : entries) {
        const bool matches_session = e.session_id == session;
        const bool is_not_self = e.node_id != self;
        log::debug(kPeersLog, "  filtering peer {}: matches_session={}, is_not_self={}", to_text(e.node_id),
                   matches_session, is_not_self);
        if (matches_session && is_not_self) selected.push_back(e.node_id);
    }
    log::debug(kPeersLog, "unique_session_peer_count: before dedup, filtered peers count: {}", selected.size());
    std::vector<NodeId> kept;
    for (const auto& id : selected) {
        if (!kept.empty() && kept.back() == id) {
            log::debug(kPeersLog, "  removing duplicate peer: {}", to_text(id));
            continue;
        }
        kept.push_back(id);
    }
    log::debug(kPeersLog, "unique_session_peer_count: after dedup, final peers count: {}", kept.size());
    return kept.size();
}

void reset_peers(PeerList& peers) {
    std::lock_guard lock(peers.mutex);
    peers.entries.clear();
}

}  // namespace nv::link
