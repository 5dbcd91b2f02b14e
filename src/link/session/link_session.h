#pragma once
// The Link session controller: one discovery instance, the session it belongs to, its clock
// and timeline. It founds its own session, moves to an older one that it measures, adopts the
// most recent timeline of its session, and publishes the tempo and beat it is given.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "async/service_args.h"
#include "link/discovery/link_instance.h"
#include "link/error.h"
#include "link/session/clock.h"
#include "link/session/status.h"

namespace nv::link {

inline constexpr std::string_view kControllerLog = "tempo_sync::link::controller";
// Another visible session is measured again after this long.
inline constexpr Micros kRemeasureInterval{5'000'000};

struct LinkSessionOptions {
    std::optional<NodeId> node;  // else a random one
    double tempo = 120.0;
    HostClock clock;
    DiscoveryOptions discovery;
    // Runs on "Link IO" after every publish.
    std::function<void(const LinkStatus&)> on_status;
};

class LinkSession final : public async::LinkPeer {
public:
    // Starts discovery and the controller; blocks until "Link IO" runs.
    static std::expected<std::shared_ptr<LinkSession>, Error> start(LinkSessionOptions options = {});
    ~LinkSession() override;

    // Link off: gates off, gateway emptied, one BYEBYE, the peers forgotten.
    boost::asio::awaitable<void> disable() override;
    // Reads the host time now; the change runs on "Link IO".
    void set_tempo(double beat, double bpm) override;

    // Blocking forms for tools; never on "Link IO".
    void disable_link();
    void enable_link();

    LinkStatus status() const { return status_->read(); }
    const NodeId& node_id() const { return instance_->node_id(); }

    struct Core;
    LinkSession(std::unique_ptr<LinkInstance> instance, std::shared_ptr<Core> core, std::shared_ptr<StatusCell> status);

private:
    std::unique_ptr<LinkInstance> instance_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<StatusCell> status_;
    std::unique_ptr<TaskSet> tasks_;  // made and released on "Link IO"
};

}  // namespace nv::link
