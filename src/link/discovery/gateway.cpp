#include "link/discovery/gateway.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "core/log.h"
#include "link/discovery/async_send.h"
#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;
using std::chrono::milliseconds;

namespace {

// How a failed channel send is written.
constexpr std::string_view kSendErrorText = "SendError { .. }";

long long millis_since(Instant epoch, Instant t) {
    return t < epoch ? 0 : std::chrono::duration_cast<milliseconds>(t - epoch).count();
}

void remove_node(PeerTimeouts& timeouts, const NodeId& node) {
    std::erase_if(timeouts.entries, [&](const auto& e) { return e.second == node; });
}

asio::awaitable<void> prune_expired_peers(std::shared_ptr<Messenger> m, std::shared_ptr<Notify> prune_signal,
                                          Instant deadline, std::uint64_t signal_seen, std::uint64_t sequence,
                                          std::uint64_t id);

// Makes sure a prune runs at the earliest expiry + 100 ms. A prune already waiting for that
// moment or an earlier one is kept (it schedules the next when it is done), so peers that keep
// announcing cost no task per message; an earlier deadline signals the waiting prunes away.
void schedule_next_pruning(asio::any_io_executor ex, const std::shared_ptr<Messenger>& m,
                           const std::shared_ptr<Notify>& prune_signal, std::uint64_t sequence) {
    Instant first;
    NodeId node;
    {
        std::lock_guard lock(m->peer_timeouts->mutex);
        if (m->peer_timeouts->entries.empty()) return;
        std::tie(first, node) = m->peer_timeouts->entries.front();
    }
    const Instant deadline = first + milliseconds(100);
    PruneSchedule& pending = *m->prune_schedule;
    if (pending.deadline && pending.sequence == sequence && *pending.deadline <= deadline) return;
    prune_signal->notify_waiters();
    log::debug(kGatewayLog, "scheduling next pruning for {}ms since gateway initialization epoch because of peer {}",
               millis_since(m->gateway_epoch, deadline), to_text(node));
    pending = PruneSchedule{deadline, sequence, pending.id + 1};
    // The signal's epoch is taken now: a signal given before the task first runs still ends it.
    auto counted = [](std::shared_ptr<std::atomic<int>> live, std::shared_ptr<PruneSchedule> schedule, std::uint64_t id,
                      std::shared_ptr<EnableGate> gate, std::uint64_t sequence,
                      asio::awaitable<void> work) -> asio::awaitable<void> {
        struct Live {
            std::atomic<int>& n;
            PruneSchedule& schedule;
            std::uint64_t id;
            ~Live() {
                --n;
                if (schedule.id == id) schedule.deadline.reset();
            }
        } alive{*live, *schedule, id};
        auto running = spawn_gated_task(std::move(gate), sequence, std::move(work));
        co_await std::move(running);
    };
    ++*m->live_prunes;
    async::spawn_detached(
        std::move(ex),
        counted(m->live_prunes, m->prune_schedule, pending.id, m->gateway_gate, sequence,
                prune_expired_peers(m, prune_signal, deadline, prune_signal->epoch(), sequence, pending.id)));
}

asio::awaitable<void> prune_expired_peers(std::shared_ptr<Messenger> m, std::shared_ptr<Notify> prune_signal,
                                          Instant deadline, std::uint64_t signal_seen, std::uint64_t sequence,
                                          std::uint64_t id) {
    bool signalled = false;
    {
        auto signal = [&]() -> asio::awaitable<void> {
            auto waiting = prune_signal->wait(signal_seen);
            co_await std::move(waiting);
            signalled = true;
        };
        auto racing = race(signal(), m->time.sleep_until(deadline));
        (void)co_await std::move(racing);
    }
    if (signalled) co_return;
    // No longer waiting: the next schedule must not count on this prune.
    if (m->prune_schedule->id == id) m->prune_schedule->deadline.reset();
    {
        std::lock_guard lock(m->peer_timeouts->mutex);
        if (m->peer_timeouts->entries.empty()) co_return;
    }
    for (const auto& [expiry, node] : take_expired_timeouts(*m->peer_timeouts, m->gateway_epoch, m->time)) {
        log::info(kGatewayLog, "pruning peer {}", to_text(node));
        auto sending = send_waiting<GatewayEvent>(m->gateway_events, PeerTimedOut{node});
        if (!co_await std::move(sending)) {
            log::debug(kGatewayLog, "Failed to send PeerTimedOut event: {}", kSendErrorText);
            co_return;
        }
    }
    // A prune leads to the next one while peers remain, or the last to fall silent never leave.
    schedule_next_pruning(co_await asio::this_coro::executor, m, prune_signal, sequence);
}

asio::awaitable<void> handle_peer_state(GatewayWorker& w, GatewayPeerState message, std::uint64_t sequence,
                                        AbandonWait abandon) {
    auto& m = w.messenger;
    const NodeId node = message.state.node_id;
    log::debug(kGatewayLog, "received peer state from messenger");
    const Instant expiry = m->time.now() + std::chrono::seconds(std::min<int>(message.ttl, 3));
    log::debug(kGatewayLog, "updating peer timeout status for peer {} with TTL {} seconds (capped at 3)", to_text(node),
               static_cast<int>(message.ttl));
    {
        std::lock_guard lock(m->peer_timeouts->mutex);
        auto& entries = m->peer_timeouts->entries;
        const auto known =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.second == node; });
        if (known == entries.end() && entries.size() >= kMaxPeers) {
            const Instant now = m->time.now();
            if (!w.warned || now - w.last_full_warning >= std::chrono::seconds(10)) {
                w.warned = true;
                w.last_full_warning = now;
                log::warn(kGatewayLog, "ignoring peer {}: {} peers are already known{}", to_text(node), kMaxPeers,
                          log::held_note(std::exchange(w.held_full, 0)));
            } else {
                ++w.held_full;
            }
            co_return;
        }
        if (known != entries.end()) entries.erase(known);
        const auto at = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first >= expiry; });
        entries.insert(at, {expiry, node});
    }
    log::debug(kGatewayLog, "sending peer state to observer");
    auto sending = send_or_abandon<GatewayEvent>(m->gateway_events, SawPeer{std::move(message.state)}, abandon);
    auto sent = co_await std::move(sending);
    if (!sent) co_return;
    if (!*sent) {
        log::debug(kGatewayLog, "Failed to send SawPeer event: {}", kSendErrorText);
        co_return;
    }
    schedule_next_pruning(co_await asio::this_coro::executor, m, w.prune_signal, sequence);
}

asio::awaitable<void> handle_byebye(GatewayWorker& w, NodeId node, std::uint64_t sequence, AbandonWait abandon) {
    auto& m = w.messenger;
    log::info(kGatewayLog, "Processing BYEBYE from peer {}", to_text(node));
    const bool found = find_peer(*m->peer_timeouts, node);
    log::debug(kGatewayLog, "find_peer: Looking for peer {}, found: {}", to_text(node), found);
    if (found) {
        log::info(kGatewayLog, "Found peer {} in timeout list, sending PeerLeft event", to_text(node));
        auto sending = send_or_abandon<GatewayEvent>(m->gateway_events, PeerLeftEvent{node}, abandon);
        auto sent = co_await std::move(sending);
        if (!sent) co_return;
        if (*sent)
            log::info(kGatewayLog, "Successfully sent PeerLeft event for peer {}", to_text(node));
        else
            log::debug(kGatewayLog, "Failed to send PeerLeft event: {}", kSendErrorText);
        {
            std::lock_guard lock(m->peer_timeouts->mutex);
            remove_node(*m->peer_timeouts, node);
        }
        log::info(kGatewayLog, "Removed peer {} from timeout list", to_text(node));
    } else {
        log::info(kGatewayLog, "Peer {}: not found in timeout list (may have already been removed)", to_text(node));
    }
    // The remaining peers still get their prune.
    schedule_next_pruning(co_await asio::this_coro::executor, m, w.prune_signal, sequence);
}

}  // namespace

std::vector<std::pair<Instant, NodeId>> take_expired_timeouts(PeerTimeouts& timeouts, Instant epoch,
                                                              const LinkTime& time) {
    log::info(kGatewayLog, "pruning peers @ {}ms since gateway initialization epoch", millis_since(epoch, time.now()));
    std::lock_guard lock(timeouts.mutex);
    const Instant now = time.now();
    auto& entries = timeouts.entries;
    const auto end = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first >= now; });
    std::vector<std::pair<Instant, NodeId>> expired(entries.begin(), end);
    entries.erase(entries.begin(), end);
    return expired;
}

bool find_peer(PeerTimeouts& timeouts, const NodeId& node) {
    std::lock_guard lock(timeouts.mutex);
    return std::any_of(timeouts.entries.begin(), timeouts.entries.end(),
                       [&](const auto& e) { return e.second == node; });
}

asio::awaitable<void> handle_gateway_message(GatewayWorker& worker, GatewayMessage message, std::uint64_t sequence,
                                             AbandonWait abandon) {
    if (auto* state = std::get_if<GatewayPeerState>(&message)) {
        auto handling = handle_peer_state(worker, std::move(*state), sequence, abandon);
        co_await std::move(handling);
    } else {
        auto handling = handle_byebye(worker, std::get<GatewayByeBye>(message).node, sequence, abandon);
        co_await std::move(handling);
    }
}

asio::awaitable<void> run_peer_gateway(std::shared_ptr<Messenger> messenger, std::shared_ptr<Notify> prune_signal,
                                       EnableReceiver rx, std::shared_ptr<std::atomic<std::uint64_t>> ack,
                                       async::AsyncReceiver<GatewayMessage> messages) {
    GatewayWorker worker{messenger, std::move(prune_signal)};
    auto gate = messenger->gateway_gate;
    for (;;) {
        auto next = next_gated_event(*gate, rx, *ack, messages);
        auto event = co_await std::move(next);
        if (!event) co_return;
        // Given up, where it would wait, once the gate leaves Enabled.
        auto handling = handle_gateway_message(worker, std::move(event->message), event->sequence,
                                               [&rx] { return wait_while_enabled(rx); });
        co_await std::move(handling);
    }
}

asio::awaitable<void> gateway_clear_state(std::shared_ptr<Messenger> messenger) {
    auto disabling = disable_gate(*messenger->gateway_gate);
    co_await std::move(disabling);
    std::lock_guard lock(messenger->peer_timeouts->mutex);
    messenger->peer_timeouts->entries.clear();
}

}  // namespace nv::link
