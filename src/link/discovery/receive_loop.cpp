#include "link/discovery/receive_loop.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.h"
#include "link/discovery/handling.h"
#include "link/discovery/send_peer_state.h"
#include "link/race.h"
#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;

std::optional<IngressRegistration> resolve_ingress(const InterfaceSocketMap& map, std::uint32_t arrival_index,
                                                   std::uint32_t destination) {
    const IngressRegistration* best = nullptr;
    std::pair<bool, std::uint32_t> best_rank{};
    auto consider = [&](const IngressRegistration& r) {
        if (r.interface.index != arrival_index || r.lease->invalidated) return;
        const std::pair<bool, std::uint32_t> rank{r.interface.addr != destination, r.interface.addr};
        if (!best || rank < best_rank) {
            best = &r;
            best_rank = rank;
        }
    };
    for (const auto& [address, value] : map.by_address) {
        consider(value);
        for (const auto& more : value.same_address) consider(more);
    }
    if (!best || !best->current()) return std::nullopt;
    return best->copy();
}

namespace {

enum class Turn { Next, End };

asio::awaitable<void> wait_readable(std::shared_ptr<IngressSocket> s) {
    co_await s->socket->async_wait(asio::ip::udp::socket::wait_read, asio::use_awaitable);
}

asio::awaitable<void> pause_50ms() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(50));
    co_await timer.async_wait(asio::use_awaitable);
}

struct Loop {
    ReceiveTaskArgs args;
    std::shared_ptr<Messenger> m;
    EnableReceiver rx;
    std::shared_ptr<std::atomic<std::uint64_t>> ack;
    DatagramBuffer buffer{};
    bool publisher_gone = false;

    // The gate step's first look, without waiting: true when the loop may go through now.
    bool gate_open_now() {
        std::lock_guard lock(m->link_gate->registry_mutex);
        return rx.borrow_and_update().kind == EnableKind::Enabled;
    }

    // Waits until the gate lets the loop through; false when its publisher is gone.
    asio::awaitable<bool> gate_step() {
        auto& gate = *m->link_gate;
        for (;;) {
            {
                std::lock_guard lock(gate.registry_mutex);
                const LinkEnableState state = rx.borrow_and_update();
                if (state.kind == EnableKind::Enabled) co_return true;
                drain_discovery_socket(*args.ingress);
                if (state.kind == EnableKind::Enabling) {
                    ack->store(state.sequence);
                    gate.notify_ack();
                }
            }
            if (rx.publisher_gone()) co_return false;
            bool changed = true;
            bool failed = false;
            try {
                auto racing = race(detail::changed_into(rx, changed), wait_readable(args.ingress));
                (void)co_await std::move(racing);
            } catch (const boost::system::system_error& e) {
                if (e.code() == asio::error::operation_aborted) throw;
                static log::RateLimit readiness_errors;
                if (auto held = readiness_errors.admit())
                    log::warn("tempo_sync::link::controller", "disabled ingress readiness failed: {}{}",
                              os_error(e.code().value()).text, log::held_note(*held));
                failed = true;
            }
            if (failed) {
                auto pausing = pause_50ms();
                co_await std::move(pausing);
            }
            // The publisher is gone: nothing will enable this loop again.
            if (!changed) co_return false;
        }
    }

    struct Received {
        std::expected<ReceivedDatagram, Error> datagram;
        std::optional<IngressRegistration> ingress;
    };

    // One non-blocking receive with its ingress; nothing when no datagram is queued.
    std::optional<Received> try_receive() {
        std::lock_guard lock(m->socket_map->mutex);
        if (args.lease && args.lease->invalidated)
            return Received{
                std::unexpected(make_error(ErrorKind::NotConnected, "receiving socket generation was removed")),
                std::nullopt};
        buffer.fill(0);
        auto d = recv_msg(*args.ingress, buffer);
        if (!d && would_block(d.error())) return std::nullopt;
        if (!d) return Received{std::move(d), std::nullopt};
        auto ingress = resolve_ingress(*m->socket_map, d->arrival_index, d->destination);
        return Received{std::move(d), std::move(ingress)};
    }

    asio::awaitable<void> receive(std::optional<Received>& out) {
        for (;;) {
            try {
                auto readable = wait_readable(args.ingress);
                co_await std::move(readable);
            } catch (const boost::system::system_error& e) {
                if (e.code() == asio::error::operation_aborted) throw;
                out = Received{std::unexpected(os_error(e.code().value())), std::nullopt};
                co_return;
            }
            if ((out = try_receive())) co_return;
        }
    }

    enum class Outcome { Gate, Lease, Stale, Done };

    // Completes when a handling in hand must be given up, and says why.
    asio::awaitable<void> abandoned(Outcome& outcome, const std::optional<IngressRegistration>& ingress) {
        auto gate = [&]() -> asio::awaitable<void> {
            auto w = wait_while_enabled(rx);
            co_await std::move(w);
            outcome = Outcome::Gate;
        };
        auto lease = [&]() -> asio::awaitable<void> {
            auto w = wait_for_lease_invalidation(args.lease);
            co_await std::move(w);
            outcome = Outcome::Lease;
        };
        auto stale = [&]() -> asio::awaitable<void> {
            auto w = wait_for_registration_invalidation(ingress);
            co_await std::move(w);
            outcome = Outcome::Stale;
        };
        if (!args.lease && !ingress) {
            auto w = gate();
            co_await std::move(w);
            co_return;
        }
        auto racing = race(gate(), race_void(lease(), stale()));
        (void)co_await std::move(racing);
    }

    asio::awaitable<Turn> turn() {
        // 1: the lease or the gate; no wait at all when both let the loop through.
        bool through = false;
        if (args.lease && args.lease->invalidated) co_return Turn::End;
        if (gate_open_now()) {
            through = true;
        } else {
            auto gating = [&]() -> asio::awaitable<void> {
                auto stepping = gate_step();
                through = co_await std::move(stepping);
            };
            auto racing = race(wait_for_lease_invalidation(args.lease), gating());
            if (co_await std::move(racing) == 0) co_return Turn::End;
        }
        if (!through) {
            publisher_gone = true;
            co_return Turn::End;
        }
        // 2: the read side, held until this datagram is done with.
        auto locking = read_processing_lock(*m->link_gate);
        auto guard = co_await std::move(locking);
        if (m->link_gate->current().kind != EnableKind::Enabled) co_return Turn::Next;
        // 3: the lease, the gate, or one datagram (taken at once when one is queued).
        std::optional<Received> received = try_receive();
        if (!received) {
            auto leave = wait_while_enabled(rx);
            auto inner = race_void(std::move(leave), receive(received));
            if (args.lease) {
                auto outer = race(wait_for_lease_invalidation(args.lease), std::move(inner));
                if (co_await std::move(outer) == 0) co_return Turn::End;
            } else {
                co_await std::move(inner);  // no lease to watch: one race less per datagram
            }
            if (!received) co_return Turn::Next;  // the gate moved
        }
        if (!received->datagram) {
            // Anyone can send an oversized datagram: dropping it costs nothing, so no pause and no line.
            if (truncated(received->datagram.error())) {
                m->truncated_datagrams->fetch_add(1);
                co_return Turn::Next;
            }
            static log::RateLimit receive_errors;
            if (auto held = receive_errors.admit())
                log::warn(kMessengerLog, "discovery socket receive failed: {}{}", received->datagram.error().text,
                          log::held_note(*held));
            auto pausing = pause_50ms();
            co_await std::move(pausing);
            co_return Turn::Next;
        }
        const ReceivedDatagram& d = *received->datagram;
        const std::string from = platform::endpoint_text(d.from);
        if (!received->ingress) {
            log::debug(kMessengerLog, "discarding discovery datagram without a registered ingress from {}", from);
            co_return Turn::Next;
        }
        auto parsed = parse_discovery_header(std::span<const std::uint8_t>(buffer.data(), d.size));
        if (!parsed) {
            log::debug(kMessengerLog, "ignoring malformed message from {}: {}", from, to_text(parsed.error()));
            co_return Turn::Next;
        }
        const DiscoveryHeader& header = parsed->header;
        if (header.node_id == m->node_id && header.group_id == m->group_id) {
            log::debug(kMessengerLog, "ignoring messages from self (peer {})", to_text(header.node_id));
            co_return Turn::Next;
        }
        log::debug(kMessengerLog, "received message type {} from peer {} at {}", message_type_name(header.message_type),
                   to_text(header.node_id), from);
        const bool enabled = m->link_enabled->load();
        // The handling, given up where it would wait once the gate moves, this loop's lease ends
        // or the ingress goes stale.
        Outcome outcome = Outcome::Done;
        const std::optional<IngressRegistration>& ingress = received->ingress;
        auto handling = handle_discovery_message(header, parsed->payload, d.from, enabled, ingress, m,
                                                 [this, &outcome, &ingress] { return abandoned(outcome, ingress); });
        co_await std::move(handling);
        if (outcome == Outcome::Lease || (args.lease && args.lease->invalidated)) co_return Turn::End;
        co_return Turn::Next;
    }
};

}  // namespace

asio::awaitable<void> discovery_receive_loop(ReceiveTaskArgs args, std::shared_ptr<Messenger> messenger) {
    Loop loop{std::move(args), messenger, messenger->link_gate->subscribe(), messenger->link_gate->register_ack_cell()};
    for (;;) {
        auto turning = loop.turn();
        if (co_await std::move(turning) == Turn::End) co_return;
    }
}

ReceiveStarter discovery_receiver(std::shared_ptr<Messenger> messenger) {
    return [weak = std::weak_ptr(messenger)](ReceiveTaskArgs args) -> asio::awaitable<void> {
        auto m = weak.lock();
        if (!m) co_return;
        auto looping = discovery_receive_loop(std::move(args), std::move(m));
        co_await std::move(looping);
    };
}

}  // namespace nv::link
