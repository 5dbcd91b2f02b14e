#pragma once
// One Link peer's discovery: its "Link IO" context, the messenger, the peer observer and the
// discovery task, with the switch that enables and disables it. Released, it says goodbye.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/channel.h"
#include "link/discovery/messenger.h"
#include "link/discovery/peers.h"
#include "link/io_context.h"
#include "link/task_set.h"

namespace nv::link {

struct DiscoveryOptions {
    MessengerOptions messenger;
    LinkTime time;
    // Sees every event the peer observer takes (tools and tests).
    std::function<void(const GatewayEvent&)> on_gateway_event;
    // Runs on the measurement socket in place of the drop-everything stand-in.
    std::function<boost::asio::awaitable<void>(std::shared_ptr<boost::asio::ip::udp::socket>)> measurement_responder;
};

class LinkInstance {
public:
    ~LinkInstance();
    LinkInstance(const LinkInstance&) = delete;
    LinkInstance& operator=(const LinkInstance&) = delete;

    // Must not be called on "Link IO" (the calls below wait for it).
    // Publishes Disabled, empties the gateway, sends one BYEBYE and forgets the peers.
    void disable_link();
    // The steps of the start again: the queued messages are dropped before anything is handled.
    void enable_link();
    bool link_enabled() const { return messenger_->link_enabled->load(); }

    // Writes the advertised state (its node id stays the instance's) and wakes the broadcasts.
    void set_self_peer_state(PeerState state);

    const NodeId& node_id() const { return messenger_->node_id; }
    const std::shared_ptr<PeerList>& peers() const { return peers_; }
    // The controller's end of the change channel; taken once.
    core::Receiver<PeerStateChanges> take_changes() { return std::move(changes_); }
    // Given when the discovery task ends.
    const std::shared_ptr<Notify>& shutdown_signal() const { return shutdown_signal_; }
    const std::shared_ptr<Messenger>& messenger() const { return messenger_; }
    const IoContext& context() const { return *context_; }

    struct Started;
    explicit LinkInstance(Started started);

private:
    friend std::expected<std::unique_ptr<LinkInstance>, Error> start_discovery(PeerState self,
                                                                               DiscoveryOptions options);
    static std::expected<std::unique_ptr<LinkInstance>, Error> start_steps(PeerState self, DiscoveryOptions options);
    boost::asio::awaitable<void> enable_steps();

    std::optional<IoContext> context_;
    std::shared_ptr<Messenger> messenger_;
    std::shared_ptr<PeerList> peers_;
    core::Receiver<PeerStateChanges> changes_;
    std::shared_ptr<Notify> shutdown_signal_;
    std::unique_ptr<TaskSet> tasks_;  // the observer and the discovery task; used on "Link IO" only
};

// The context, the messenger, the observer, the gateway enabled, the discovery task, the loops
// enabled and Link on. `self.node_id` names this peer.
std::expected<std::unique_ptr<LinkInstance>, Error> start_discovery(PeerState self, DiscoveryOptions options = {});

}  // namespace nv::link
