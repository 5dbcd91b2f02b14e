#include "net/network_thread.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <stop_token>

#include "async/realtime_handoff.h"
#include "async/stop.h"
#include "core/hash.h"
#include "core/log.h"
#include "net/network_state.h"
#include "net/waveform_check.h"
#include "platform/interfaces.h"
#include "platform/thread_priority.h"
#include "settings/cache.h"

namespace nv::net {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

// A missing cached waveform is expected and never reaches crash reports; the cache read itself
// reports under the utilities' target.
constexpr std::string_view kQuiet = "nembra::sentry_ignore";
constexpr std::string_view kCacheRead = "NembraViewer3::utls";

// Where a service's failure is kept for its Settings page; services without one keep nothing.
struct FaultCell {
    std::shared_ptr<NetworkShared> shared;
    std::optional<Service> service;
    void record(std::string cause) const {
        if (shared && service) shared->faults.set(*service, std::move(cause));
    }
};

std::function<void(std::string)> report_to(FaultCell fault) {
    return [fault = std::move(fault)](std::string cause) { fault.record(std::move(cause)); };
}

// Runs on the service's runtime: the real-time network thread for the YRP listener and the TCNet
// master (its log line and fault record come once, at the service's end).
awaitable<void> run_service(awaitable<async::ServiceResult> body, std::string label, FaultCell fault = {}) {
    try {
        auto r = co_await std::move(body);
        if (!r) {
            log::error(log::kNetworking, "{} error: {}", label, r.error());
            fault.record(r.error());
        }
    } catch (const std::exception& e) {
        log::error(log::kNetworking, "{} error: {}", label, e.what());
        fault.record(e.what());
        throw;
    }
}

// A listener clears its own running flag as its last act, however it ends (also when the
// runtime is dropped with the task still on it). Runs on the listener's runtime (the real-time
// network thread for the YRP listener).
awaitable<void> run_listener(awaitable<async::ServiceResult> body, std::shared_ptr<std::atomic<bool>> flag,
                             std::string label, FaultCell fault) {
    struct ClearFlag {
        std::shared_ptr<std::atomic<bool>> flag;
        ~ClearFlag() { flag->store(false); }
    } guard{std::move(flag)};
    co_await run_service(std::move(body), std::move(label), std::move(fault));
}

// A service that clears its running flag when its task ends (a failed start-up included), so its
// senders stop feeding it; a runtime dropped with the task still on it leaves the flag as it was.
// Runs on the real-time network thread (the TCNet master).
awaitable<void> run_flagged_service(awaitable<async::ServiceResult> body, std::shared_ptr<std::atomic<bool>> flag,
                                    std::string label, FaultCell fault) {
    try {
        co_await run_service(std::move(body), std::move(label), std::move(fault));
    } catch (...) {
        flag->store(false);
        throw;
    }
    flag->store(false);
}

// An io_context whose queued tasks can be dropped before it is destroyed.
class Runtime : public asio::io_context {
public:
    void drop_tasks() { shutdown(); }
};

std::string listen_text(const std::string& address) {
    return address.empty() ? std::string("all interfaces") : log::escape_control(address);
}

// The frame-cadence timer, on the timing runtime: each tick's sends leave from here in order, the
// rest of its commands (what the web viewers and the relay show) go to the command dispatch on the
// services runtime through `rest`. The next wake-up is the instant the tick asked for. A late
// wake-up runs one tick; the tick itself decides what is due, so nothing is made up in a burst.
using TickHandoff = async::RealtimeHandoff<msg::NetworkCommand>;
// Room for some seconds of ticks' updates while their dispatch is held up; past that a full ring
// refuses each newest update (counted) and keeps the older ones it holds.
constexpr std::size_t kTickHandoffCapacity = 1024;

// Runs on the real-time network thread.
awaitable<void> run_timecode_ticks(std::shared_ptr<TimingOutputs> timing, std::shared_ptr<TickHandoff> rest,
                                   TimecodeTick tick, std::stop_token stop) {
    // However this coroutine ends, the dispatch's side learns of it and ends too.
    const std::unique_ptr<TickHandoff, void (*)(TickHandoff*)> closing(rest.get(), [](TickHandoff* r) { r->close(); });
    asio::steady_timer timer(co_await asio::this_coro::executor);
    bool stopped = false;  // set on this coroutine's executor
    async::PostOnStop wake(std::move(stop), timer.get_executor(), [&stopped, &timer] {
        stopped = true;
        timer.cancel();
    });
    std::vector<msg::NetworkCommand> out;
    try {
        while (!stopped) {
            out.clear();
            const auto next = tick(std::chrono::steady_clock::now(), out);
            for (auto& c : out) {
                if (!TimingOutputs::takes(c)) {
                    (void)rest->push(c);
                    continue;
                }
                auto sending = timing->carry_out(std::move(c));
                co_await std::move(sending);
            }
            if (stopped) break;
            timer.expires_at(next);
            auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)ec;  // a cancel comes only with a stop
        }
    } catch (const std::exception& e) {
        log::error(log::kNetworking, "Timecode ticks ended abnormally: {}", e.what());
    }
}

// The services' timing commands (the Art-Net output, sendDMX, the leader packet), taken in order
// on the timing runtime at its own pace. Fire and forget: nothing goes back to the services thread.
// Runs on the real-time network thread. Not a coroutine itself: g++ 12 destroys a lambda temporary
// twice inside a co_await expression.
awaitable<void> carry_out_timing_commands(std::shared_ptr<TimingOutputs> timing,
                                          std::shared_ptr<TimingCommands> commands) {
    return commands->forward([timing, commands](msg::NetworkCommand c) { return timing->carry_out(std::move(c)); });
}

// The ticks' updates, taken from the timing runtime on the services runtime and queued for the
// dispatch there.
awaitable<void> forward_tick_commands(std::shared_ptr<TickHandoff> from, core::Sender<msg::NetworkCommand> to) {
    co_await from->forward([&](msg::NetworkCommand c) {
        if (const auto dropped = from->take_dropped())
            log::warn(log::kNetworking,
                      "{} updates for the web viewers and the relay were lost while their dispatch was held up",
                      dropped);
        (void)to.try_send(std::move(c));  // a dispatch that has ended drops it
    });
}

// Commands of a channel beside the command loop's (the tick's that are not sends, the scripts'),
// dispatched as the loop's own are.
awaitable<void> run_side_commands(async::AsyncReceiver<msg::NetworkCommand> commands,
                                  std::shared_ptr<NetworkState> state) {
    while (auto c = co_await commands.recv()) {
        if (state->leaving()) break;
        auto handling = state->dispatch(std::move(*c));
        co_await std::move(handling);
    }
}

std::expected<async::UdpSocketRef, boost::system::error_code> open_send_socket(asio::any_io_executor ex,
                                                                               const std::string& address) {
    auto bound = platform::bind_udp(std::move(ex), address, 0);
    if (!bound) return std::unexpected(bound.error());
    if (auto ec = platform::enable_broadcast(*bound))
        log::error(log::kNetworking, "Failed to set broadcast on UDP socket, this could effect chat etc: {}",
                   ec.message());
    return std::make_shared<udp::socket>(std::move(*bound));
}

awaitable<void> network_thread_main(async::AsyncReceiver<msg::NetworkCommand> commands,
                                    async::AsyncReceiver<msg::NetworkCommand> script_commands,
                                    asio::io_context& timing_io, asio::thread_pool& pool,
                                    std::shared_ptr<NetworkShared> shared, Services& services,
                                    NetworkOptions& options) {
    auto ex = co_await asio::this_coro::executor;
    const asio::any_io_executor timing_ex = timing_io.get_executor();
    async::spawn_detached(ex, services.lookup_public_site());

    // Each runtime sends from a socket of its own: a socket is used from one thread only.
    auto send_socket = open_send_socket(ex, options.send_bind_address);
    auto timing_socket = send_socket ? open_send_socket(timing_ex, options.send_bind_address) : send_socket;
    if (!timing_socket) {
        log::error(log::kNetworking, "Failed to bind UDP socket for sending, network features will be unavailable: {}",
                   timing_socket.error().message());
        // Dropping the receiver now refuses later sends.
        commands = {};
        co_return;
    }

    auto sacn = async::make_async_channel<msg::SacnCommand>();
    async::spawn_detached(ex, services.sacn_sender(std::move(sacn.receiver)));

    auto timing = std::make_shared<TimingOutputs>(timing_ex, services, std::move(*timing_socket));
    // This runtime's timing commands reach the timing runtime through a ring of their own.
    auto timing_commands = std::make_shared<TimingCommands>(kTimingCommandCapacity, kTimingCommandsPerTurn);
    async::spawn_detached(timing_ex, carry_out_timing_commands(timing, timing_commands));
    auto state = std::make_shared<NetworkState>(ex, timing_ex, timing, timing_commands, pool, shared, services, options,
                                                std::move(*send_socket), std::move(sacn.sender));
    auto tick_commands = async::make_async_channel<msg::NetworkCommand>();
    auto forwarded = async::TaskHandle::spawn(ex, run_side_commands(std::move(tick_commands.receiver), state));
    // The ticks run in the real-time class: their updates cross to this runtime through a handoff
    // that shares no lock with this runtime's threads.
    auto tick_handoff = std::make_shared<TickHandoff>(kTickHandoffCapacity);
    async::spawn_detached(ex, forward_tick_commands(tick_handoff, std::move(tick_commands.sender)));
    // The scripts' sends wait in a bounded queue of their own: a script sending in a loop fills
    // that, and is told so, instead of the memory. Its senders go with the script engine.
    async::spawn_detached(ex, run_side_commands(std::move(script_commands), state));
    std::stop_source tick_stop;
    auto ticks = async::TaskHandle::spawn(
        timing_ex, run_timecode_ticks(timing, tick_handoff, services.timecode_tick, tick_stop.get_token()));

    while (!state->leaving()) {
        auto c = co_await commands.recv();
        if (!c) break;
        auto handling = state->dispatch(std::move(*c));
        co_await std::move(handling);
    }
    commands = {};
    timing_commands->close();
    tick_stop.request_stop();
    (void)co_await ticks.wait();
    // The ticks' end closed the handoff, and the forwarding's end the channel.
    (void)co_await forwarded.wait();
    // The services still running there are cancelled with that runtime, as those here are, not
    // stopped by the state's stop requests.
    timing_io.stop();
}

// The timing runtime's thread: the real-time class, and only timing work on it. What outside input
// reaches there (the YRP and TCNet receives) is bounded per wake, and nothing it does per datagram
// or per command takes a lock an ordinary thread holds: values cross to and from it through
// single-producer rings. Runs `io` until stopped; stopped and joined when this goes.
class TimingThread {
public:
    explicit TimingThread(asio::io_context& io)
        : worker_("network", [&io](std::stop_token stop) {
              // Every timing send leaves from here (ArtTimeCode at its frame edge, TCNet, the leader
              // packet) and the YRP arrivals that anchor the live clock are stamped here: an ordinary
              // thread on a machine busy drawing wakes milliseconds late.
              platform::enter_timing_class("network");
              auto busy = asio::make_work_guard(io);
              std::stop_callback on_stop(stop, [&io] { io.stop(); });
              io.run();
          }) {}

private:
    core::Worker worker_;
};

}  // namespace

void network_thread_entry(core::Receiver<msg::NetworkCommand> commands,
                          core::Receiver<msg::NetworkCommand> script_commands, std::shared_ptr<NetworkShared> shared,
                          Services services, NetworkOptions options) {
    if (!options.cache_dir) options.cache_dir = default_waveform_cache_dir;
    // The runtimes outlive everything made on them: the services keep sockets of theirs on them
    // (the Art-Net output's interface socket), so they go before the runtimes do.
    Runtime io;
    Runtime timing_io;
    {
        Services held = with_stubs(std::move(services));
        asio::thread_pool pool(options.blocking_threads == 0 ? 1 : options.blocking_threads);
        {
            TimingThread timing(timing_io);
            asio::co_spawn(io,
                           network_thread_main(async::AsyncReceiver(std::move(commands)),
                                               async::AsyncReceiver(std::move(script_commands)), timing_io, pool,
                                               shared, held, options),
                           [&io](std::exception_ptr e) {
                               if (e)
                                   log::error(log::kNetworking, "Network thread ended abnormally: {}",
                                              async::describe(e));
                               io.stop();
                           });
            io.run();
            pool.stop();
            pool.join();
        }
        // Every task still on a runtime is cancelled while the services it may use still exist;
        // the services then close their sockets on a runtime that is still there.
        timing_io.drop_tasks();
        io.drop_tasks();
    }
}

NetworkHandle start_network_thread(Services services, NetworkOptions options) {
    auto [tx, rx] = core::make_channel<msg::NetworkCommand>();
    auto [script_tx, script_rx] = core::make_bounded_channel<msg::NetworkCommand>(kScriptCommandQueue);
    auto shared = std::make_shared<NetworkShared>();
    shared->set_room_code(options.room_code);
    NetworkHandle h;
    h.shared = shared;
    h.commands = std::move(tx);
    h.script_commands = std::move(script_tx);
    h.thread = std::make_shared<NetworkThread>(core::Worker(
        "net-services", [rx = std::move(rx), script_rx = std::move(script_rx), shared, services = std::move(services),
                         options = std::move(options)](std::stop_token) mutable {
            network_thread_entry(std::move(rx), std::move(script_rx), std::move(shared), std::move(services),
                                 std::move(options));
        }));
    return h;
}

// ---------------------------------------------------------------------------------------------
// Dispatch and the service-task registry.

NetworkState::NetworkState(asio::any_io_executor ex, asio::any_io_executor timing_ex,
                           std::shared_ptr<TimingOutputs> timing, std::shared_ptr<TimingCommands> timing_commands,
                           asio::thread_pool& pool, std::shared_ptr<NetworkShared> shared, Services& services,
                           NetworkOptions& options, async::UdpSocketRef send_socket,
                           core::Sender<msg::SacnCommand> sacn)
    : ex_(std::move(ex)),
      timing_ex_(std::move(timing_ex)),
      timing_(std::move(timing)),
      timing_commands_(std::move(timing_commands)),
      pool_(pool),
      shared_(std::move(shared)),
      services_(services),
      options_(options),
      send_socket_(std::move(send_socket)),
      sacn_(std::move(sacn)) {}

NetworkState::~NetworkState() {
    for (ServiceSlot* slot : {&yrp_, &osc_, &artnet_, &sacn_listener_, &tcnet_, &web_, &relay_})
        slot->stop.request_stop();
}

awaitable<void> NetworkState::dispatch(msg::NetworkCommand command) {
    // The handler's awaitable is made on its own line: g++ 12 mis-handles temporaries in co_await.
    auto handler = std::visit([this](auto& c) { return on(c); }, command);
    co_await std::move(handler);
}

template <typename Args>
awaitable<void> NetworkState::start_listener(asio::any_io_executor ex, ServiceSlot& slot, std::atomic<bool>& flag,
                                             const async::ServiceBody<Args>& body, Args args, const char* label,
                                             Service service) {
    // A restart first stops the running copy and waits for it, so two never hold the port.
    if (slot.running()) co_await stop_service(slot);
    std::stop_source stop;
    flag.store(true);
    shared_->faults.clear(service);
    slot.task = async::TaskHandle::spawn(
        std::move(ex),
        run_listener(body(std::move(args), stop.get_token()), flag_ref(flag), label, FaultCell{shared_, service}));
    slot.stop = std::move(stop);
    if (ex != ex_) {
        auto started = reach_timing();
        co_await std::move(started);
    }
}

awaitable<void> NetworkState::stop_service(ServiceSlot& slot) {
    ServiceSlot taken = std::move(slot);
    slot = ServiceSlot{};
    if (!taken.running()) co_return;
    taken.stop.request_stop();
    (void)co_await taken.task.wait();
}

awaitable<void> NetworkState::on(msg::cmd::StartYrpListener& c) {
    auto leader = on_timing(c);
    co_await std::move(leader);
    // Its arrival times anchor the live clock: it runs with the timing sends.
    auto start = start_listener(timing_ex_, yrp_, shared_->yrp_listener_running, services_.yrp_listener, c,
                                "YRP Listener", Service::YrpListener);
    co_await std::move(start);
    log::info(log::kNetworking, "Started YRP Listener on {}:{} (multicast {})", log::escape_control(c.listen_ip),
              c.port, c.mode);
}

awaitable<void> NetworkState::on(msg::cmd::StartOscListener& c) {
    // The target is looked at by the SetOscTarget that follows every apply, and at each send.
    shared_->osc_output_on.store(true);
    osc_output_settings_->fetch_add(1);
    auto start =
        start_listener(ex_, osc_, shared_->osc_active, services_.osc_listener, c, "OSC Listener", Service::OscListener);
    co_await std::move(start);
    log::info(log::kNetworking, "Starting OSC Listener ({}:{} requested)", log::escape_control(c.listen_address),
              c.port);
}

awaitable<void> NetworkState::on(msg::cmd::StartArtnetListener& c) {
    auto start = start_listener(ex_, artnet_, shared_->artnet_listener_running, services_.artnet_listener, c,
                                "Artnet Listener", Service::ArtnetListener);
    co_await std::move(start);
    log::info(log::kNetworking, "Starting Artnet Listener ({} requested, subnet {}, universe {}, channel {})",
              listen_text(c.listen_address), c.subnet, c.universe, c.channel);
}

awaitable<void> NetworkState::on(msg::cmd::StartSacnListener& c) {
    auto start = start_listener(ex_, sacn_listener_, shared_->sacn_listener_running, services_.sacn_listener, c,
                                "sACN Listener", Service::SacnListener);
    co_await std::move(start);
    log::info(log::kNetworking, "Starting sACN Listener ({} requested, universe {}, channel {})",
              listen_text(c.listen_address), c.universe, c.channel);
}

awaitable<void> NetworkState::on(msg::cmd::StopYrpListener&) {
    if (yrp_.running()) log::info(log::kNetworking, "Stopping YRP Listener");
    co_await stop_service(yrp_);
    shared_->yrp_listener_running.store(false);
    shared_->faults.clear(Service::YrpListener);
}

awaitable<void> NetworkState::on(msg::cmd::StopOscListener&) {
    co_await stop_service(osc_);
    shared_->osc_active.store(false);
    shared_->osc_output_on.store(false);
    osc_output_settings_->fetch_add(1);
    shared_->faults.clear(Service::OscListener);
    shared_->faults.clear(Service::OscOutput);
}

awaitable<void> NetworkState::on(msg::cmd::StopArtnetListener&) {
    co_await stop_service(artnet_);
    shared_->artnet_listener_running.store(false);
    shared_->faults.clear(Service::ArtnetListener);
}

awaitable<void> NetworkState::on(msg::cmd::StopSacnListener&) {
    co_await stop_service(sacn_listener_);
    shared_->sacn_listener_running.store(false);
    shared_->faults.clear(Service::SacnListener);
}

awaitable<void> NetworkState::on(msg::cmd::StartTcnet& c) {
    if (tcnet_.running()) co_await stop_service(tcnet_);
    shared_->tcnet_running.store(true);
    shared_->faults.clear(Service::Tcnet);
    async::TcnetArgs args{c.bind_address,
                          {shared_, &shared_->tcnet_routing},
                          {shared_, &shared_->live_deck},
                          options_.live_clock,
                          options_.live_clock_origin};
    std::stop_source stop;
    tcnet_.task = async::TaskHandle::spawn(
        timing_ex_, run_flagged_service(services_.tcnet_master(std::move(args), stop.get_token()),
                                        flag_ref(shared_->tcnet_running), "TCNet", FaultCell{shared_, Service::Tcnet}));
    tcnet_.stop = std::move(stop);
    auto started = reach_timing();
    co_await std::move(started);
    log::info(log::kNetworking, "Started TCNet master on {}", log::escape_control(c.bind_address));
}

awaitable<void> NetworkState::on(msg::cmd::StopTcnet&) {
    if (tcnet_.running()) {
        log::info(log::kNetworking, "Stopping TCNet");
        co_await stop_service(tcnet_);
    }
    shared_->tcnet_running.store(false);
    shared_->faults.clear(Service::Tcnet);
}

awaitable<void> NetworkState::on(msg::cmd::StartWebServer& c) {
    if (web_.running()) co_await stop_service(web_);
    auto ch = async::make_async_channel<msg::WebEvent>();
    shared_->web_server_running.store(true);
    shared_->faults.clear(Service::WebServer);
    web_events_ = ch.sender;
    // The server keeps its task while it cannot listen (a later start replaces it), so it reports that itself.
    const FaultCell fault{shared_, Service::WebServer};
    async::WebServerArgs args{c.port, webviewer_mode_, std::move(ch.receiver), std::move(ch.sender), {}};
    // Assigned on a line of its own: g++ 12 mis-handles a lambda temporary inside a coroutine's aggregate.
    args.report_fault = report_to(fault);
    std::stop_source stop;
    web_.task = async::TaskHandle::spawn(
        ex_, run_service(services_.web_server(std::move(args), stop.get_token()), "Web server", fault));
    web_.stop = std::move(stop);
}

awaitable<void> NetworkState::on(msg::cmd::StopWebServer&) {
    co_await stop_service(web_);
    shared_->web_server_running.store(false);
    shared_->faults.clear(Service::WebServer);
    web_events_.reset();
}

awaitable<void> NetworkState::on(msg::cmd::StartAmbrel& c) {
    log::info(log::kNetworking, "StartAmbrel received (regenerate={}, prior_handler={}, prior_channel={})",
              c.regenerate, relay_.running(), relay_events_.has_value());
    auto load = services_.load_or_create_room_code;
    const bool regenerate = c.regenerate;
    auto loading = run_blocking(pool_, [load, regenerate] { return load(regenerate); });
    std::string code = co_await std::move(loading);
    if (relay_.running()) co_await stop_service(relay_);
    auto ch = async::make_async_channel<msg::WebEvent>(msg::kRelayEventCapacity);
    shared_->set_room_code(code);
    shared_->relay_client_running.store(true);
    relay_events_ = ch.sender;
    auto* pool = &pool_;
    async::WaveformChecker check = [pool, dir = options_.cache_dir](std::vector<std::string> texts,
                                                                    std::vector<async::DeckWaveformEntry> previous,
                                                                    std::uint64_t revision) {
        return run_blocking(*pool, [dir, texts = std::move(texts), previous = std::move(previous), revision] {
            return check_deck_waveform_files(texts, previous, revision, dir());
        });
    };
    async::RelayArgs args{std::move(code), ambrel_mode_,           ambrel_role_,         on_air_levels_,
                          deck_titles_,    std::move(ch.receiver), std::move(ch.sender), std::move(check)};
    std::stop_source stop;
    relay_.task =
        async::TaskHandle::spawn(ex_, run_service(services_.relay_client(std::move(args), stop.get_token()), "Ambrel"));
    relay_.stop = std::move(stop);
}

awaitable<void> NetworkState::on(msg::cmd::StopAmbrel&) {
    log::info(log::kNetworking, "StopAmbrel received (handler={}, channel={})", relay_.running(),
              relay_events_.has_value());
    co_await stop_service(relay_);
    shared_->relay_client_running.store(false);
    relay_events_.reset();
}

namespace {
using LinkStart = std::expected<std::shared_ptr<async::LinkPeer>, std::string>;
awaitable<void> run_start_link(std::function<awaitable<LinkStart>()> start, std::shared_ptr<LinkStart> out) {
    auto starting = start();
    *out = co_await std::move(starting);
}
}  // namespace

awaitable<void> NetworkState::on(msg::cmd::EnableLink&) {
    if (link_) co_return;
    auto out = std::make_shared<LinkStart>(std::unexpected(std::string()));
    auto task = async::TaskHandle::spawn(ex_, run_start_link(services_.start_link, out));
    if (auto failure = co_await task.wait()) {
        log::error(log::kNetworking, "Ableton Link failed to start (port likely in use): {}", async::describe(failure));
        co_return;
    }
    if (*out && **out) link_ = std::move(**out);
}

awaitable<void> NetworkState::on(msg::cmd::DisableLink&) {
    if (!link_) co_return;
    auto disabling = link_->disable();
    co_await std::move(disabling);
    link_.reset();
}

awaitable<void> NetworkState::on(msg::cmd::SetLinkTempo& c) {
    if (link_) link_->set_tempo(c.beat, c.bpm);
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::StopAllTasks&) {
    for (ServiceSlot* slot : {&yrp_, &osc_, &artnet_, &sacn_listener_}) {
        auto stopping = stop_service(*slot);
        co_await std::move(stopping);
    }
    leaving_ = true;
}

awaitable<void> NetworkState::on(msg::cmd::SendWaveformData& c) {
    const std::string hash = log::escape_control(c.hash);
    const auto dir = options_.cache_dir();
    if (!dir) {
        log::info(kQuiet, "No waveform data for hash {}", hash);
        co_return;
    }
    // The hash becomes a file name: only a cache key may, never a path.
    if (!core::is_cache_key(c.hash)) {
        log::debug(kCacheRead, "No cached waveform for hash {}: not a cache key", hash);
        log::info(kQuiet, "No waveform data for hash {}", hash);
        co_return;
    }
    auto path = *dir / (c.hash + ".rwf");
    auto reading = run_blocking(pool_, [path] {
        auto bytes = read_file_bytes(path);
        if (bytes) settings::note_cache_file_used(path);  // a file peers still ask for stays cached
        return bytes;
    });
    auto data = co_await std::move(reading);
    if (!data) {
        log::debug(kCacheRead, "No cached waveform for hash {}: {}", hash, data.error());
        log::info(kQuiet, "No waveform data for hash {}", hash);
        co_return;
    }
    async::spawn_detached(ex_, services_.send_waveform_packet(std::move(c), std::move(*data), send_socket_));
}

awaitable<void> NetworkState::on(msg::cmd::SendYrpLeaderPacket& c) { return on_timing(std::move(c)); }

awaitable<void> NetworkState::on(msg::cmd::SubmitFeedback& c) {
    async::FeedbackRecord record{c.email, c.email, "Nembra Feedback Submission", std::move(c.message)};
    async::spawn_detached(ex_, services_.submit_feedback(std::move(record)));
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::FlushSavedFeedback&) {
    async::spawn_detached(ex_, services_.flush_saved_feedback());
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::LaunchScreenShare&) {
    async::spawn_detached(ex_, services_.launch_screen_share());
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SendSacn& c) {
    (void)sacn_.try_send(std::move(c.command));  // a sender that has ended drops it silently
    co_return;
}

namespace {
awaitable<void> nothing() { co_return; }
}  // namespace

awaitable<void> NetworkState::on_timing(msg::NetworkCommand c) {
    // The Art-Net output and the leader socket belong to the timing runtime. The ring keeps the
    // commands in order; a full one refuses the newest (a script sending in a loop), counted here.
    if (!timing_commands_->push(c)) {
        static log::RateLimit full;
        if (auto held = full.admit(std::chrono::steady_clock::now()))
            log::warn(log::kNetworking,
                      "{} timing commands (Art-Net output, leader packets) were dropped: the timing "
                      "thread fell behind{}",
                      timing_commands_->take_dropped(), log::held_note(*held));
    }
    co_return;
}

awaitable<void> NetworkState::reach_timing() { return asio::co_spawn(timing_ex_, nothing(), asio::use_awaitable); }

awaitable<void> NetworkState::on(msg::cmd::SendArtnetTimecode& c) { return on_timing(std::move(c)); }
awaitable<void> NetworkState::on(msg::cmd::SendArtnetDmx& c) { return on_timing(std::move(c)); }
awaitable<void> NetworkState::on(msg::cmd::SetArtnetEnabled& c) { return on_timing(std::move(c)); }

awaitable<void> NetworkState::on(msg::cmd::SetArtnetBindAddress& c) {
    // sACN output leaves from the interface chosen for Art-Net.
    std::optional<std::uint32_t> iface;
    if (auto ip = platform::parse_ipv4(c.address)) iface = *ip;
    (void)sacn_.try_send(msg::sacn::SetInterface{iface});
    auto handled = on_timing(c);
    co_await std::move(handled);
}

}  // namespace nv::net
