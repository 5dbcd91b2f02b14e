#include "link/session/link_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>

#include "core/log.h"
#include "link/race.h"
#include "link/session/identity.h"
#include "link/session/measurement.h"
#include "link/session/responder.h"
#include "link/session/session_decision.h"
#include "link/session/timeline.h"

namespace nv::link {

namespace asio = boost::asio;

// The controller's state; used on "Link IO" only (the two cells excepted).
struct LinkSession::Core {
    LinkInstance* instance = nullptr;  // outlives the controller's tasks
    HostClock clock;
    NodeId node;
    SessionId session;
    GhostXForm xform;
    Timeline timeline;
    std::optional<Endpoint4> measurement_endpoint;
    std::shared_ptr<SessionClockCell> clock_cell;
    std::shared_ptr<StatusCell> status;
    std::function<void(const LinkStatus&)> on_status;
    std::map<std::array<std::uint8_t, 8>, Micros> measured;  // session -> host time of its last measurement
    Notify wake;                                             // the peer table changed

    // Advertises the state and wakes the broadcasts; refreshes both cells.
    void publish() {
        PeerState self;
        self.node_id = node;
        self.session_id = session;
        self.timeline = timeline;
        self.measurement_endpoint = measurement_endpoint;
        instance->set_self_peer_state(self);
        clock_cell->write({session, xform});
        LinkStatus s{node, session, unique_session_peer_count(session, instance->peers(), node), timeline, xform};
        status->write(s);
        if (on_status) on_status(s);
    }

    void on_change(const PeerStateChange& c) {
        if (const auto* t = std::get_if<change::SessionTimeline>(&c)) {
            if (t->session == session && replaces_timeline(timeline, t->timeline)) {
                timeline = t->timeline;
                publish();
            }
            return;
        }
        if (std::holds_alternative<change::SessionMembership>(c) || std::holds_alternative<change::PeerLeft>(c)) {
            publish();  // the count
            wake.notify_waiters();
        }
    }

    struct Candidate {
        SessionId session;
        Endpoint4 endpoint;
        Timeline timeline;
    };
    // A peer of another session that is due for measuring.
    std::optional<Candidate> due(Micros now) {
        // Sessions that came and went are forgotten once they could be measured again.
        if (measured.size() > kMaxPeers)
            std::erase_if(measured, [&](const auto& m) { return now - m.second >= kRemeasureInterval; });
        const auto& list = instance->peers();
        std::lock_guard lock(list->mutex);
        for (const auto& p : list->entries) {
            if (p.session_id == session || p.session_id == SessionId{} || !p.measurement_endpoint ||
                p.measurement_endpoint->address == 0 || p.measurement_endpoint->port == 0)
                continue;
            auto it = measured.find(p.session_id.bytes);
            if (it != measured.end() && now - it->second < kRemeasureInterval) continue;
            return Candidate{p.session_id, *p.measurement_endpoint, p.timeline};
        }
        return std::nullopt;
    }

    // The timeline a session's members advertise that wins over the others.
    std::optional<Timeline> timeline_of(const SessionId& s) {
        const auto& list = instance->peers();
        std::lock_guard lock(list->mutex);
        std::optional<Timeline> best;
        for (const auto& p : list->entries)
            if (p.session_id == s && adoptable(p.timeline) && (!best || replaces_timeline(*best, p.timeline)))
                best = p.timeline;
        return best;
    }

    void consider(const Candidate& c, Micros offset) {
        const Micros now = clock.now();
        if (!joins_session(session, xform.ghost(now), c.session, now + offset)) return;
        auto adopted = timeline_of(c.session);
        if (!adopted) return;
        log::info(kControllerLog, "Node {} joins session {}", to_text(node), to_text(c.session));
        session = c.session;
        xform = GhostXForm{offset};
        timeline = *adopted;
        publish();
    }
};

namespace {

asio::awaitable<void> handle_changes(std::shared_ptr<LinkSession::Core> core,
                                     async::AsyncReceiver<PeerStateChanges> changes) {
    for (;;) {
        auto list = co_await changes.recv();
        if (!list) co_return;
        for (const auto& c : *list) core->on_change(c);
    }
}

asio::awaitable<void> pause(Micros d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> wait_for(Notify& notify, std::uint64_t seen) { co_await notify.wait(seen); }

// Measures other sessions' peers as they appear, and each visible session again every 5 s.
asio::awaitable<void> measure_sessions(std::shared_ptr<LinkSession::Core> core) {
    for (;;) {
        const auto seen = core->wake.epoch();
        const Micros now = core->clock.now();
        if (auto c = core->due(now)) {
            core->measured[c->session.bytes] = now;
            auto measuring = measure_peer(c->endpoint, c->session, core->clock);
            if (auto offset = co_await std::move(measuring)) core->consider(*c, *offset);
            continue;
        }
        co_await race_void(wait_for(core->wake, seen), pause(Micros{250'000}));
    }
}

}  // namespace

LinkSession::LinkSession(std::unique_ptr<LinkInstance> instance, std::shared_ptr<Core> core,
                         std::shared_ptr<StatusCell> status)
    : instance_(std::move(instance)), core_(std::move(core)), status_(std::move(status)) {}

std::expected<std::shared_ptr<LinkSession>, Error> LinkSession::start(LinkSessionOptions options) {
    auto core = std::make_shared<Core>();
    core->clock = options.clock;
    core->node = options.node.value_or(random_node_id());
    core->session = founded_session(core->node);
    core->xform = founding_xform(core->clock.now());
    core->timeline = nv::link::set_tempo(initial_timeline(), options.tempo, Micros{0});
    core->clock_cell = std::make_shared<SessionClockCell>();
    core->clock_cell->write({core->session, core->xform});
    core->status = std::make_shared<StatusCell>();
    core->on_status = std::move(options.on_status);

    options.discovery.measurement_responder = [cell = core->clock_cell,
                                               clock = core->clock](std::shared_ptr<asio::ip::udp::socket> socket) {
        return run_responder(std::move(socket), Responder{cell, clock, {}});
    };
    PeerState self;
    self.node_id = core->node;
    self.session_id = core->session;
    self.timeline = core->timeline;
    auto started = start_discovery(self, std::move(options.discovery));
    if (!started) return std::unexpected(started.error());

    auto session = std::make_shared<LinkSession>(std::move(*started), core, core->status);
    core->instance = session->instance_.get();
    auto changes = async::AsyncReceiver<PeerStateChanges>(session->instance_->take_changes());
    try {
        on_io(session->instance_->context(), [&] {
        const auto& socket = session->instance_->messenger()->measurement->socket;
        boost::system::error_code ec;
        if (socket) {
            const auto local = socket->local_endpoint(ec);
            if (!ec) core->measurement_endpoint = Endpoint4{0, local.port()};
        }
        reset_peers(*session->instance_->peers());
        core->publish();
        session->tasks_ = std::make_unique<TaskSet>(session->instance_->context().runtime().executor);
        session->tasks_->spawn(handle_changes(core, std::move(changes)));
        session->tasks_->spawn(measure_sessions(core));
        });
    } catch (const std::exception& e) {
        session.reset();  // "Link IO" ends with it
        return std::unexpected(make_error(ErrorKind::Other, std::string("Link IO startup failed: ") + e.what()));
    }
    log::info(kControllerLog, "Link started: node {}, tempo {}", to_text(core->node), core->timeline.tempo);
    return session;
}

LinkSession::~LinkSession() {
    if (!instance_ || !tasks_) return;
    try {
        on_io(instance_->context(), [&] { tasks_.reset(); });
    } catch (const std::exception&) {
        tasks_.reset();  // the runtime has ended: nothing runs there any more
    }
}

asio::awaitable<void> LinkSession::disable() {
    disable_link();
    co_return;
}

void LinkSession::disable_link() { instance_->disable_link(); }

void LinkSession::enable_link() { instance_->enable_link(); }

void LinkSession::set_tempo(double beat, double bpm) {
    const Micros host = core_->clock.now();
    post_to_io(instance_->context(), [core = core_, host, beat, bpm] {
        const Micros t = core->xform.ghost(host);
        core->timeline = force_beat_at_time(nv::link::set_tempo(core->timeline, bpm, t), beat, t);
        core->publish();
    });
}

}  // namespace nv::link
