#include "link/discovery/link_instance.h"

#include <algorithm>

#include "core/log.h"
#include "link/discovery/byebye.h"
#include "link/discovery/discovery_state.h"
#include "link/discovery/gateway.h"
#include "link/discovery/observer.h"
#include "link/discovery/run_discovery.h"
#include "platform/udp.h"

namespace nv::link {

namespace asio = boost::asio;

namespace {

// Each registered interface once.
std::vector<std::uint32_t> byebye_interfaces(Messenger& m) {
    std::vector<std::uint32_t> out;
    for (const auto& r : snapshot_registrations(*m.socket_map))
        if (std::find(out.begin(), out.end(), r.interface.index) == out.end()) out.push_back(r.interface.index);
    return out;
}

}  // namespace

struct LinkInstance::Started {
    IoContext context;
    std::shared_ptr<Messenger> messenger;
    std::shared_ptr<PeerList> peers;
    core::Receiver<PeerStateChanges> changes;
};

LinkInstance::LinkInstance(Started s)
    : context_(std::move(s.context)),
      messenger_(std::move(s.messenger)),
      peers_(std::move(s.peers)),
      changes_(std::move(s.changes)),
      shutdown_signal_(std::make_shared<Notify>()) {}

namespace {

// The loops' gate off (twice, around emptying the gateway): nothing is handled any more.
asio::awaitable<void> disable_and_clear(std::shared_ptr<Messenger> m) {
    auto disabling = disable_gate(*m->link_gate);
    co_await std::move(disabling);
    auto clearing = gateway_clear_state(m);
    co_await std::move(clearing);
    auto again = disable_gate(*m->link_gate);
    co_await std::move(again);
}

}  // namespace

asio::awaitable<void> LinkInstance::enable_steps() {
    auto m = messenger_;
    auto clearing = disable_and_clear(m);
    co_await std::move(clearing);
    auto gateway_on = enable_gate(*m->gateway_gate);
    co_await std::move(gateway_on);
}

std::expected<std::unique_ptr<LinkInstance>, Error> LinkInstance::start_steps(PeerState self,
                                                                              DiscoveryOptions options) {
    auto context = create_io_context();
    if (!context) return std::unexpected(context.error());
    // A failed step unwinds the sockets made below after the context: their runtime stays until then.
    const auto keeper = context->runtime_keeper();
    const Runtime runtime = context->runtime();

    std::optional<std::expected<Messenger, Error>> made;
    on_io(*context, [&] { made = create_messenger(runtime.executor, std::move(options.messenger)); });
    if (!*made) {
        Error e = made->error();
        return std::unexpected(e);
    }
    auto m = std::make_shared<Messenger>(std::move(**made));
    auto [messages_rx, events_rx] = attach_discovery_state(*m, self, options.time);
    m->measurement->responder = std::move(options.measurement_responder);
    auto [changes_tx, changes_rx] = core::make_channel<PeerStateChanges>(kChangeCapacity);

    auto peers = std::make_shared<PeerList>();
    auto instance =
        std::make_unique<LinkInstance>(LinkInstance::Started{std::move(*context), m, peers, std::move(changes_rx)});
    const IoContext& io = *instance->context_;

    auto observer_rx = m->link_gate->subscribe();
    auto observer_ack = m->link_gate->register_ack_cell();
    on_io(io, [&] {
        // Close-on-exec: children the program starts must not hold the bound port.
        if (auto socket = platform::open_udp(runtime.executor, {}); !socket)
            log::warn(kMeasurementLog, "Failed to open the measurement socket: {}",
                      os_error(socket.error().code.value()).text);
        else
            m->measurement->socket = std::make_shared<asio::ip::udp::socket>(std::move(*socket));
        instance->tasks_ = std::make_unique<TaskSet>(runtime.executor);
        Peers table{peers, m->node_id, std::move(changes_tx), m->time};
        auto tap = std::move(options.on_gateway_event);
        auto observer = [](std::shared_ptr<EnableGate> gate, EnableReceiver rx,
                           std::shared_ptr<std::atomic<std::uint64_t>> ack, async::AsyncReceiver<GatewayEvent> events,
                           Peers table, std::function<void(const GatewayEvent&)> tap) -> asio::awaitable<void> {
            table.tap = std::move(tap);
            auto running =
                run_peer_observer(std::move(gate), std::move(rx), std::move(ack), std::move(events), std::move(table));
            co_await std::move(running);
        };
        instance->tasks_->spawn(observer(m->link_gate, std::move(observer_rx), std::move(observer_ack),
                                         std::move(events_rx), std::move(table), std::move(tap)));
    });
    await_on_io(io, instance->enable_steps());
    // The worker's cell exists from here on: an enable from now waits for it.
    auto gateway_rx = m->gateway_gate->subscribe();
    auto gateway_ack = m->gateway_gate->register_ack_cell();
    on_io(io, [&] {
        instance->tasks_->spawn(run_discovery(runtime, m, std::move(messages_rx), instance->shutdown_signal_,
                                              std::move(gateway_rx), std::move(gateway_ack)));
    });
    await_on_io(io, enable_gate(*m->link_gate));
    m->link_enabled->store(true);
    return instance;
}

std::expected<std::unique_ptr<LinkInstance>, Error> start_discovery(PeerState self, DiscoveryOptions options) {
    // A start step that fails on "Link IO" unwinds here after the instance, and so the thread, has gone.
    try {
        return LinkInstance::start_steps(std::move(self), std::move(options));
    } catch (const std::exception& e) {
        return std::unexpected(make_error(ErrorKind::Other, std::string("Link IO startup failed: ") + e.what()));
    }
}

void LinkInstance::enable_link() {
    if (link_enabled()) return;
    await_on_io(*context_, enable_steps());
    await_on_io(*context_, enable_gate(*messenger_->link_gate));
    messenger_->link_enabled->store(true);
}

void LinkInstance::disable_link() {
    messenger_->link_enabled->store(false);
    auto m = messenger_;
    try {
        await_on_io(*context_, disable_and_clear(m));
    } catch (const std::exception& e) {
        // Nothing runs on a dead runtime: the goodbye is all that is left to do.
        log::warn("tempo_sync::link::controller", "Failed to disable the Link gates: {}", e.what());
    }
    log::info("tempo_sync::link::controller", "Disabling Link instance, sending bye-bye message for node {}",
              to_text(m->node_id));
    send_byebye(m->node_id, m->port, byebye_interfaces(*m));
    reset_peers(*peers_);
}

void LinkInstance::set_self_peer_state(PeerState state) {
    state.node_id = messenger_->node_id;
    {
        std::lock_guard lock(messenger_->self_peer_state->mutex);
        messenger_->self_peer_state->state = std::move(state);
    }
    messenger_->broadcast_wakeup->notify_waiters();
}

LinkInstance::~LinkInstance() {
    if (!context_) return;
    messenger_->link_gate->publish_if_changed(LinkEnableState::disabled());
    messenger_->gateway_gate->publish_if_changed(LinkEnableState::disabled());
    send_byebye(messenger_->node_id, messenger_->port, byebye_interfaces(*messenger_));
    // Everything made on "Link IO" goes there, before its runtime does; once that runtime has
    // ended nothing runs there any more, and it goes here.
    if (!context_->on_io_thread()) {
        try {
            on_io(*context_, [&] {
                tasks_.reset();
                messenger_.reset();
            });
        } catch (const std::exception&) {
        }
    }
    tasks_.reset();
    messenger_.reset();
    context_.reset();
}

}  // namespace nv::link
