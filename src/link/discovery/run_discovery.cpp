#include "link/discovery/run_discovery.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.h"
#include "link/discovery/broadcast.h"
#include "link/discovery/gateway.h"
#include "link/discovery/receive_loop.h"
#include "link/discovery/scan_task.h"
#include "link/race.h"
#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;

namespace {

// NodeId([1, 2, 3, 4, 5, 6, 7, 8])
std::string node_debug(const NodeId& node) {
    std::string out = "NodeId([";
    for (std::size_t i = 0; i < node.bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(node.bytes[i]);
    }
    return out + "])";
}

std::string local_address(const std::shared_ptr<asio::ip::udp::socket>& socket, bool as_result) {
    if (!socket) return "None";
    boost::system::error_code ec;
    const auto at = socket->local_endpoint(ec);
    if (ec) return as_result ? "Err(" + os_error(ec.value()).text + ")" : "None";
    return (as_result ? "Ok(" : "Some(") + platform::endpoint_text(at) + ")";
}

}  // namespace

asio::awaitable<void> ping_responder(std::shared_ptr<asio::ip::udp::socket> socket) {
    std::array<std::uint8_t, 512> buffer{};
    for (;;) {
        asio::ip::udp::endpoint from;
        boost::system::error_code ec;
        co_await socket->async_receive_from(asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // A failing socket must not spin the runtime.
            asio::steady_timer pause(socket->get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::use_awaitable);
        }
    }
}

asio::awaitable<void> run_discovery(Runtime runtime, std::shared_ptr<Messenger> m,
                                    async::AsyncReceiver<GatewayMessage> gateway_messages,
                                    std::shared_ptr<Notify> shutdown_signal, EnableReceiver gateway_rx,
                                    std::shared_ptr<std::atomic<std::uint64_t>> gateway_ack) {
    struct Shutdown {
        std::shared_ptr<Notify> signal;
        ~Shutdown() { signal->notify_waiters(); }
    } shutdown{std::move(shutdown_signal)};

    log::info(kGatewayLog, "initializing peer gateway {} on interface {}", node_debug(m->node_id),
              local_address(m->discovery_socket ? m->discovery_socket->socket : nullptr, false));
    if (m->measurement && m->measurement->socket) {
        log::info(kMeasurementLog, "listening for ping and pong messages on {}",
                  local_address(m->measurement->socket, true));
        std::lock_guard lock(m->measurement->tasks_mutex);
        m->measurement->tasks.push_back(async::TaskHandle::spawn(
            runtime.executor, m->measurement->responder ? m->measurement->responder(m->measurement->socket)
                                                        : ping_responder(m->measurement->socket)));
    }

    TaskSet gateway_workers(runtime.executor);
    auto prune_signal = std::make_shared<Notify>();
    auto messenger_tasks = std::make_shared<TaskSet>(runtime.executor);

    messenger_tasks->spawn(discovery_receive_loop({m->discovery_socket, nullptr}, m));
    for (const auto& r : snapshot_registrations(*m->socket_map))
        messenger_tasks->spawn(discovery_receive_loop({r.ingress, r.lease}, m));
    messenger_tasks->spawn(
        interface_scan_task(runtime, m->discovery_socket, m->receive_context(discovery_receiver(m))));

    gateway_workers.spawn(
        run_peer_gateway(m, prune_signal, std::move(gateway_rx), std::move(gateway_ack), std::move(gateway_messages)));

    auto watch_gateway = [&]() -> asio::awaitable<void> {
        while (!gateway_workers.empty()) {
            auto joining = gateway_workers.join_next();
            if (auto failure = co_await std::move(joining))
                log::warn(kGatewayLog, "peer gateway worker failed: {}", async::describe(failure));
        }
        auto never = wait_for_lease_invalidation(nullptr);
        co_await std::move(never);
    };
    auto racing = race(messenger_loop(m, messenger_tasks), watch_gateway());
    (void)co_await std::move(racing);
}

}  // namespace nv::link
