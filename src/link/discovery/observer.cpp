#include "link/discovery/observer.h"

#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> apply(Peers& table, GatewayEvent event, AbandonWait abandon) {
    if (auto* saw = std::get_if<SawPeer>(&event)) {
        auto applying = saw_peer(table, std::move(saw->state), abandon);
        co_await std::move(applying);
    } else {
        const NodeId node = std::holds_alternative<PeerLeftEvent>(event) ? std::get<PeerLeftEvent>(event).node
                                                                         : std::get<PeerTimedOut>(event).node;
        auto applying = peer_left(table, node, abandon);
        co_await std::move(applying);
    }
}

}  // namespace

asio::awaitable<void> run_peer_observer(std::shared_ptr<EnableGate> gate, EnableReceiver rx,
                                        std::shared_ptr<std::atomic<std::uint64_t>> ack,
                                        async::AsyncReceiver<GatewayEvent> events, Peers table) {
    for (;;) {
        auto next = next_gated_event(*gate, rx, *ack, events);
        auto event = co_await std::move(next);
        if (!event) co_return;
        if (table.tap) table.tap(event->message);
        // Given up, where it would wait, once the gate leaves Enabled.
        auto applying = apply(table, std::move(event->message), [&rx] { return wait_while_enabled(rx); });
        co_await std::move(applying);
    }
}

}  // namespace nv::link
