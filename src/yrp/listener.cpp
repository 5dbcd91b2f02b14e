#include "yrp/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>
#include <vector>

#include "async/stop.h"
#include "core/log.h"
#include "platform/datagram_batch.h"
#include "platform/interfaces.h"
#include "platform/one_shot_socket.h"
#include "platform/udp.h"
#include "yrp/cache_files.h"
#include "yrp/listener_forward.h"

namespace nv::yrp {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kGroup = 0xEF000001;  // 239.0.0.1
constexpr std::size_t kReceiveBuffer = 65536;
// Room in the kernel for tens of milliseconds of a flood of 100,000 datagrams a second: a burst, or
// this thread waiting out a scheduler tick, would otherwise overflow the default buffer and drop the
// followed deck's next report with the rest; waiting there costs nothing, the kernel stamped its
// arrival. net.core.rmem_max may grant less.
constexpr int kSocketReceiveBytes = 2 << 20;

std::expected<udp::socket, boost::system::error_code> plain_bind(asio::any_io_executor ex, const udp::endpoint& at) {
    auto opened = platform::open_udp(ex, {.bind_address = at.address(), .port = at.port()});
    if (!opened) return std::unexpected(opened.error().code);
    return std::move(*opened);
}

std::set<std::uint32_t> own_addresses() {
    std::set<std::uint32_t> out;
    if (auto list = platform::list_ipv4_interfaces())
        for (const auto& i : *list)
            if (!i.loopback && (i.address >> 24) != 127) out.insert(i.address);
    return out;
}

// Lets the listener end the join task it started, whichever of the two ends first.
struct JoinControl {
    explicit JoinControl(asio::any_io_executor ex) : timer(ex) {}
    asio::steady_timer timer;
    bool stopped = false;
};

// Runs on the real-time network thread.
awaitable<void> join_broadcast_socket(JoinPlan plan, std::chrono::steady_clock::duration period,
                                      std::shared_ptr<JoinControl> control) {
    auto ex = co_await asio::this_coro::executor;
    auto bound = plain_bind(ex, plan.bind);
    if (!bound) {
        log::error(log::kNetworking, "Failed to bind join-broadcast socket on {}: {}",
                   platform::endpoint_text(plan.bind), bound.error().message());
        co_return;
    }
    if (plan.broadcast) {
        if (auto ec = platform::enable_broadcast(*bound)) {
            log::error(log::kNetworking, "Failed to enable broadcast on join socket: {}", ec.message());
            co_return;
        }
    }
    log::info(log::kNetworking, "Join-send: {} -> {} (broadcast={})", platform::endpoint_text(plan.bind),
              platform::endpoint_text(plan.target), plan.broadcast);
    static constexpr std::array<std::uint8_t, 1> kJoin{0x09};
    while (!control->stopped) {
        auto [ec, n] = co_await bound->async_send_to(asio::buffer(kJoin), plan.target, kAwait);
        if (control->stopped) break;
        if (ec)
            log::error(log::kNetworking, "Failed to send join packet to {}: {}", platform::endpoint_text(plan.target),
                       ec.message());
        control->timer.expires_after(period);
        auto [wait_ec] = co_await control->timer.async_wait(kAwait);
        (void)wait_ec;
    }
}

// What the listener hands the files pool: a transfer to store (its ready event follows).
struct StoreTransfer {
    CompletedTransfer transfer;
    std::uint32_t sender = 0;
};
using FilesRing = async::RealtimeHandoff<StoreTransfer>;
constexpr std::size_t kFilesRingCapacity = 256;

struct ListenerRun {
    platform::OneShotSocket socket;
    ListenerCore core;
    YrpListenerContext& context;
    std::shared_ptr<YrpEventRing> events;
    std::shared_ptr<FilesRing> files;
    GroupForwarder* forwarder = nullptr;  // Broadcast mode only
};

// On the files pool: the disk writes and everything that may log or wait on a lock. The ready
// event is sent once the cache file is in place.
struct FilesSide {
    core::Sender<msg::YrpEvent> events;
    std::function<std::optional<std::filesystem::path>()> config_dir;
};

void carry_out(FilesSide& c, StoreTransfer store) {
    const auto config = c.config_dir ? c.config_dir() : std::nullopt;
    auto ready = store_transfer(store.transfer, store.sender, config);
    if (!ready) return;
    const std::string key = std::visit(
        [](const auto& e) -> std::string {
            if constexpr (requires { e.hash; })
                return e.hash;
            else
                return {};
        },
        *ready);
    if (!c.events.send(msg::YrpEvent{store.sender, std::move(*ready)}))
        log::error(log::kNetworking, "Failed to send {} ready event for hash {}: {}",
                   transfer_type_name(store.transfer.type), key, "channel closed");
}

// On the files pool, for a listener given no ring of the deck-events consumer's: its events go on
// to the channel from here, in order.
void forward_event(YrpEventRing& ring, core::Sender<msg::YrpEvent>& events, msg::YrpEvent e) {
    static log::RateLimit lost;
    static std::atomic<std::uint64_t> dropped{0};
    dropped += ring.take_dropped();
    if (dropped.load() != 0)
        if (auto held = lost.admit(std::chrono::steady_clock::now()))
            log::warn(log::kNetworking, "{} YRP events were dropped: their reader fell behind{}", dropped.exchange(0),
                      log::held_note(*held));
    (void)events.send(std::move(e));  // unbounded: never waits; a closed channel drops it
}

// The files pool's side of a run: what the run's rings carry is taken there until they close. Not a
// coroutine: g++ 12 mishandles lambda temporaries in one.
void start_files_side(asio::thread_pool& pool, std::shared_ptr<FilesRing> files, FilesSide side,
                      std::shared_ptr<YrpEventRing> own_events) {
    if (own_events) {
        auto forward = [own_events, events = side.events](msg::YrpEvent e) mutable {
            forward_event(*own_events, events, std::move(e));
        };
        asio::co_spawn(pool, own_events->forward(std::move(forward)), asio::detached);
    }
    auto take = [files, side = std::move(side)](StoreTransfer job) mutable { carry_out(side, std::move(job)); };
    asio::co_spawn(pool, files->forward(std::move(take)), asio::detached);
}

// Runs on the real-time network thread. Each wake takes one bounded batch; each datagram is
// stamped with the instant the kernel received it, so one that waited behind a backlog still
// anchors the live clock where it arrived. A full ring drops (counted there), never waits.
awaitable<async::ServiceResult> receive_loop(ListenerRun& run) {
    platform::DatagramBatch batch(kDatagramBatch, kReceiveBuffer);
    const core::Clock& clock = *run.context.clock;
    asio::steady_timer pace(co_await asio::this_coro::executor);
    for (;;) {
        if (auto wait_ec = co_await run.socket.readable()) co_return std::unexpected(wait_ec.message());
        auto taken = batch.receive(run.socket.native_handle());
        if (!taken) co_return std::unexpected(taken.error().message());
        const auto now = clock.now();
        const auto wall_now = clock.system_now();
        for (std::size_t i = 0; i < *taken; ++i) {
            const auto d = batch[i];
            if (!d.from.address().is_v4()) continue;
            const SenderAddress sender{d.from.address().to_v4().to_uint(), d.from.port()};
            const auto arrived =
                d.arrived ? platform::steady_arrival(*d.arrived, wall_now, now, kStampMaxAge) : now;
            auto outcome = run.core.handle(d.bytes, sender, arrived);
            if (outcome.forward && run.forwarder) run.forwarder->offer(d.bytes);
            const auto received_ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count();
            for (auto& e : outcome.events) {
                e.received_ns = received_ns;
                (void)run.events->push_held(e);
            }
            if (outcome.transfer) {
                // What came before a transfer reaches processing before its file is stored.
                run.events->wake();
                (void)run.files->push(StoreTransfer{std::move(*outcome.transfer), sender.ip});
            }
        }
        // Once per read, not per datagram: a flood wakes processing and the forwarder at the pace
        // of the reads.
        run.events->wake();
        if (run.forwarder) run.forwarder->wake();
        if (*taken >= 2 && *taken < kDatagramBatch) {
            pace.expires_after(kReadPace);
            auto [pace_ec] = co_await pace.async_wait(kAwait);
            if (pace_ec) co_return async::ServiceResult{};
        }
    }
}

// Runs on the real-time network thread. Incomplete transfers go after their time even when no
// further packet of their type comes.
awaitable<async::ServiceResult> sweep_loop(ListenerRun& run) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(run.context.sweep_period);
        auto [ec] = co_await timer.async_wait(kAwait);
        if (ec) co_return async::ServiceResult{};
        run.core.evict_expired(run.context.clock->now());
        run.core.set_own_addresses(own_addresses());
    }
}

// Runs on the real-time network thread. Hands on the metadata that waited out its interval, and
// re-sends its datagrams to the group in Broadcast mode.
awaitable<async::ServiceResult> metadata_loop(ListenerRun& run) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::vector<msg::YrpEvent> due;
    due.reserve(64);
    // Made on its own line: g++ 12 mis-handles lambda temporaries in a coroutine.
    auto forward = [forwarder = run.forwarder](std::span<const std::uint8_t> datagram) {
        if (forwarder) forwarder->offer(datagram);
    };
    for (;;) {
        timer.expires_after(MetadataCoalescing::kInterval / 4);
        auto [ec] = co_await timer.async_wait(kAwait);
        if (ec) co_return async::ServiceResult{};
        due.clear();
        run.core.take_due(run.context.clock->now(), due, forward);
        for (const auto& e : due) (void)run.events->push_held(e);
        run.events->wake();
        if (run.forwarder) run.forwarder->wake();
    }
}

// Runs on the real-time network thread.
awaitable<async::ServiceResult> wait_stop(std::stop_token stop) {
    co_await async::wait_for_stop(std::move(stop));
    co_return async::ServiceResult{};
}

}  // namespace

std::expected<ListenAddress, std::string> resolve_listen_address(const std::string& listen_ip) {
    ListenAddress out;
    if (listen_ip.empty()) return out;
    auto ip =
        listen_ip.size() <= 15
            ? platform::parse_ipv4(listen_ip)
            : std::expected<std::uint32_t, std::string>(std::unexpected(std::string("invalid IPv4 address syntax")));
    if (!ip) return std::unexpected("Invalid IP address: " + ip.error());
    auto list = platform::list_ipv4_interfaces();
    if (list) {
        for (const auto& i : *list) {
            if (i.address == *ip) {
                out.address = *ip;
                out.netmask = i.netmask;
                return out;
            }
        }
    }
    return std::unexpected("No interface found with IP " + log::escape_control(listen_ip) + " to look up netmask");
}

JoinPlan join_plan(const ListenAddress& listen, std::uint16_t join_port) {
    using asio::ip::address_v4;
    JoinPlan p;
    if (!listen.address) {
        p.bind = udp::endpoint(address_v4::any(), 0);
        p.target = udp::endpoint(address_v4::broadcast(), join_port);
        return p;
    }
    const std::uint32_t a = *listen.address;
    p.bind = udp::endpoint(address_v4(a), 0);
    if ((a >> 24) == 127) {
        p.target = udp::endpoint(address_v4::loopback(), join_port);
        p.broadcast = false;
    } else if ((a >> 16) == 0xA9FE) {
        p.target = udp::endpoint(address_v4::broadcast(), join_port);
        p.link_local = true;
    } else {
        p.target = udp::endpoint(address_v4(a | ~listen.netmask), join_port);
    }
    return p;
}

std::expected<udp::socket, boost::system::error_code> create_udp_socket(asio::any_io_executor ex,
                                                                        const udp::endpoint& address) {
    auto opened = platform::open_udp(
        ex,
        {.bind_address = address.address(), .port = address.port(), .reuse_address = true, .receive_timestamps = true});
    if (!opened) return std::unexpected(opened.error().code);
    return std::move(*opened);
}

awaitable<async::ServiceResult> yrp_listener(msg::cmd::StartYrpListener args, std::stop_token stop,
                                             YrpListenerContext context) {
    auto ex = co_await asio::this_coro::executor;
    if (!context.clock) context.clock = &core::system_clock();
    if (!context.files) context.files = std::make_shared<asio::thread_pool>(1);
    const MulticastMode mode = multicast_mode_from_byte(args.mode);

    auto listen = resolve_listen_address(args.listen_ip);
    if (!listen) co_return std::unexpected(listen.error());

    const udp::endpoint fallback(asio::ip::address_v4::any(), args.port);
    std::optional<udp::socket> socket;
    if (mode == MulticastMode::Listen) {
        auto reused = create_udp_socket(ex, fallback);
        if (reused) {
            socket.emplace(std::move(*reused));
        } else {
            log::warn(log::kNetworking, "Could not bind {} for multicast listen ({}); falling back to {}",
                      platform::endpoint_text(fallback), reused.error().message(), platform::endpoint_text(fallback));
        }
    }
    if (!socket) {
        auto bound = platform::open_udp(
            ex, {.bind_address = fallback.address(), .port = fallback.port(), .receive_timestamps = true});
        if (!bound) co_return std::unexpected(bound.error().code.message());
        socket.emplace(std::move(*bound));
    }
    socket->non_blocking(true);
    boost::system::error_code buffer_ec;
    socket->set_option(asio::socket_base::receive_buffer_size(kSocketReceiveBytes), buffer_ec);
    if (buffer_ec)
        log::warn(log::kNetworking, "Failed to enlarge the YRP socket's receive buffer: {}", buffer_ec.message());
    if (auto ec = platform::enable_broadcast(*socket)) co_return std::unexpected(ec.message());
    // Only groups joined on this socket reach it; our own forwards to the group never come back.
    const int off = 0;
    if (::setsockopt(socket->native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0)
        log::warn(log::kNetworking, "Failed to limit the YRP socket to its own multicast groups: {}",
                  boost::system::error_code(errno, boost::system::system_category()).message());
    if (mode == MulticastMode::Listen) {
        if (auto ec = platform::join_multicast(*socket, kGroup, listen->address.value_or(0)))
            co_return std::unexpected(ec.message());
    }
    const udp::endpoint forward_target(asio::ip::address_v4(kGroup), args.port);
    if (listen->address && (*listen->address >> 24) != 127) {
        if (auto ec = platform::set_multicast_interface(*socket, *listen->address))
            log::warn(log::kNetworking, "Failed to set multicast egress interface to {}: {}",
                      platform::ipv4_to_text(*listen->address), ec.message());
    }

    const JoinPlan plan = join_plan(*listen, context.join_port);
    if (plan.link_local)
        log::warn(log::kNetworking,
                  "Bound interface {} is link-local (no DHCP lease?); using limited broadcast for discovery",
                  platform::ipv4_to_text(*listen->address));
    auto join = std::make_shared<JoinControl>(ex);
    asio::co_spawn(ex, join_broadcast_socket(plan, context.join_period, join), asio::detached);
    // The join task ends with this listener, however it ends.
    // The files pool takes this run's transfers (and its events, without the consumer's ring)
    // until the run closes the rings on its way out.
    auto files = std::make_shared<FilesRing>(kFilesRingCapacity);
    std::shared_ptr<YrpEventRing> own_events;
    if (!context.ring) own_events = std::make_shared<YrpEventRing>(kYrpEventRingCapacity);
    FilesSide side;
    side.events = context.events;
    side.config_dir = context.config_dir;
    start_files_side(*context.files, files, std::move(side), own_events);
    struct StopJoin {
        std::shared_ptr<JoinControl> control;
        std::shared_ptr<ListenSubnet> subnet;
        std::shared_ptr<FilesRing> files;
        std::shared_ptr<YrpEventRing> own_events;
        ~StopJoin() {
            control->stopped = true;
            control->timer.cancel();
            if (subnet) subnet->set(std::nullopt);
            files->close();
            if (own_events) own_events->close();
        }
    } stop_join{join, context.subnet, files, own_events};

    const ListenFilter filter{listen->address, listen->netmask};
    if (context.subnet) context.subnet->set(filter);
    // Re-sent from a thread of its own: the sends cost this thread one copy per datagram.
    std::unique_ptr<GroupForwarder> forwarder;
    if (mode == MulticastMode::Broadcast) {
        try {
            forwarder = std::make_unique<GroupForwarder>(
                platform::DatagramSender(*socket, forward_target, GroupForwarder::kBatch));
        } catch (const std::system_error& e) {
            co_return std::unexpected(std::string("Failed to open the forward to the group: ") + e.what());
        }
        forwarder->start();
    }
    // Out of the io_context's set: a flood wakes this thread once a read, not once a datagram.
    auto receiving_socket = platform::OneShotSocket::adopt(*socket);
    if (!receiving_socket) co_return std::unexpected(receiving_socket.error().message());
    ListenerRun run{std::move(*receiving_socket),
                    ListenerCore(mode, filter, context.limits),
                    context,
                    context.ring ? context.ring : own_events,
                    files,
                    forwarder.get()};
    run.core.set_own_addresses(own_addresses());

    auto receiving = receive_loop(run);
    auto sweeping = sweep_loop(run);
    auto coalescing = metadata_loop(run);
    auto stopping = wait_stop(std::move(stop));
    auto ended =
        co_await (std::move(receiving) || std::move(sweeping) || std::move(coalescing) || std::move(stopping));
    co_return std::visit([](auto& r) { return r; }, ended);
}

}  // namespace nv::yrp
