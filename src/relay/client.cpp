#include "relay/client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/stop.h"
#include "core/log.h"
#include "relay/framing.h"
#include "relay/outgoing.h"
#include "relay/path_table.h"
#include "relay/wait_until.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

asio::awaitable<void> wait_forever() { co_await wait_until(Clock::time_point::max()); }

asio::awaitable<void> wait_levels(std::shared_ptr<async::LevelsCell> cell, std::uint64_t seen) {
    if (!cell)
        co_await wait_forever();
    else
        co_await cell->wait_changed(seen);
}

// Runs one path task, keeping what it shares alive, and says when it has ended.
asio::awaitable<void> run_child(std::function<asio::awaitable<void>(RelayPaths&, std::stop_token)> task,
                                std::shared_ptr<RelayPaths> paths, std::stop_token stop,
                                core::Sender<async::Unit> ended) {
    try {
        co_await task(*paths, stop);
    } catch (const std::exception& e) {
        log::debug(log::kNetworking, "Ambrel: a path task ended with a fault: {}", e.what());
    }
    (void)ended.try_send(async::Unit{});
}

asio::awaitable<void> wait_ended(async::AsyncReceiver<async::Unit>& ended, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!co_await ended.recv()) co_return;
}

void send_all(PathTable& table, const std::optional<Frame>& frame) {
    if (frame) ambrel_send_datagram(table, *frame);
}

}  // namespace

std::uint64_t unix_ms_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

ClientDeps real_client_deps(std::function<asio::awaitable<SenderId>()> sender_id) {
    ClientDeps deps;
    deps.paths = real_path_deps();
    deps.relay_domain = relay_domain();
    deps.sender_id = std::move(sender_id);
    deps.wall_ms = unix_ms_now;
    deps.now = [] { return Clock::now(); };
    deps.session = [] {
        std::uint32_t v = 0;
        os_random(std::span(reinterpret_cast<std::uint8_t*>(&v), sizeof v));
        return v;
    };
    return deps;
}

asio::awaitable<async::ServiceResult> ambrel_client(async::RelayArgs args, std::stop_token stop, ClientDeps deps) {
    auto ex = co_await asio::this_coro::executor;
    if (!deps.now) deps.now = [] { return Clock::now(); };
    if (!deps.wall_ms) deps.wall_ms = unix_ms_now;
    // Only the network thread feeds updates: once its sender is gone the client ends.
    args.event_sender = {};

    // 1-3: room host, start time, identity.
    auto paths = std::make_shared<RelayPaths>();
    paths->relay_domain = deps.relay_domain;
    paths->room_host = args.room_code + "." + deps.relay_domain;
    const std::uint64_t start_ms = deps.wall_ms();
    const SenderId id = deps.sender_id ? co_await deps.sender_id() : SenderId{};

    // 4-6: the shared objects and the two path tasks.
    auto new_paths = async::make_async_channel<ConnectionRef>();
    paths->new_paths = new_paths.sender;
    std::stop_source children;
    auto ended = async::make_async_channel<async::Unit>();
    std::size_t started = 0;
    auto start_child = [&](std::function<asio::awaitable<void>(RelayPaths&, std::stop_token)> task) {
        asio::co_spawn(ex, run_child(std::move(task), paths, children.get_token(), ended.sender), asio::detached);
        ++started;
    };
    auto path_deps = deps.paths;
    start_child(deps.room_task ? deps.room_task : [path_deps](RelayPaths& p, std::stop_token s) {
        return ambrel_room_path(p, s, path_deps);
    });
    start_child(deps.alternate_task ? deps.alternate_task : [path_deps](RelayPaths& p, std::stop_token s) {
        return ambrel_alternate_paths(p, s, path_deps);
    });
    // 7: the waveform scan with what it shares with the upload tasks.
    auto uploads = std::make_shared<UploadListCell>();
    auto confirmations = async::make_async_channel<Confirmation>();
    auto announce = std::make_shared<AnnounceHolder>();
    if (args.check_waveforms) {
        auto scan = [titles = args.deck_titles, uploads,
                     rx = std::make_shared<async::AsyncReceiver<Confirmation>>(std::move(confirmations.receiver)),
                     announce, check = args.check_waveforms,
                     timings = deps.scan](RelayPaths& p, std::stop_token s) mutable {
            return ambrel_waveform_scan(titles, s, p.table, uploads, std::move(*rx), announce, check, timings);
        };
        start_child(std::move(scan));
    }
    ended.sender = {};
    new_paths.sender = {};

    // 8: the on-air state, with the levels known now.
    OnAirState onair;
    onair.session = deps.session ? deps.session() : 0;
    std::uint64_t levels_seen = 0;
    if (args.on_air_levels) {
        auto [levels, version] = args.on_air_levels->read();
        levels_seen = version;
        on_air_levels_changed(onair, levels);
    }

    auto read_byte = [](const async::SharedByte& b) -> std::uint8_t { return b ? b->load() : 0; };
    auto presence = [&] { return build_presence(read_byte(args.ambrel_role), start_ms, id); };
    auto ts23 = [&] { return relay_clock_now(*paths->table); };

    // 9-10: both ticks fire at once, then every period from the tick that ran.
    Clock::time_point next_presence = deps.now();
    Clock::time_point next_pace = next_presence;
    for (;;) {
        const auto now = deps.now();
        if (now >= next_presence) {
            ambrel_send_datagram(*paths->table, presence());
            send_all(*paths->table, build_mode_frame(read_byte(args.ambrel_mode)));
            next_presence = now + deps.presence_period;
        }
        if (now >= next_pace) {
            if (on_air_pace(onair, now)) send_all(*paths->table, build_onair_message(onair));
            next_pace = now + deps.pace_period;
        }
        const auto wait = std::min(next_presence, next_pace) - deps.now();
        // What the channels give lands in these as it is taken: a race would drop it otherwise.
        std::optional<std::expected<msg::WebEvent, core::RecvError>> event;
        std::optional<std::expected<ConnectionRef, core::RecvError>> connection;
        auto woke = co_await (async::wait_for_stop(stop) || args.events.recv_into(event) ||
                              new_paths.receiver.recv_into(connection) ||
                              wait_levels(args.on_air_levels, levels_seen) || wait_until(Clock::now() + wait));
        if (woke.index() == 0) break;
        if (connection && *connection && **connection) {
            std::vector<Frame> greeting{presence()};
            if (auto mode = build_mode_frame(read_byte(args.ambrel_mode))) greeting.push_back(std::move(*mode));
            if (auto levels = build_onair_message(onair)) greeting.push_back(std::move(*levels));
            {
                std::lock_guard lock(announce->mutex);
                if (announce->datagram) greeting.push_back(*announce->datagram);
            }
            for (auto& frame : greeting)
                (void)(**connection)->send_datagram(std::make_shared<const Frame>(std::move(frame)));
            asio::co_spawn(ex, ambrel_waveform_upload(**connection, uploads, confirmations.sender, deps.upload),
                           asio::detached);
        }
        if (event) {
            if (!*event) break;  // every sender gone
            send_all(*paths->table, build_update_frame(**event, ts23));
        }
        if (woke.index() == 3) {
            auto [levels, version] = args.on_air_levels->read();
            levels_seen = version;
            on_air_levels_changed(onair, levels);
        }
    }

    // Shutdown: stop the path tasks and wait for them, but not past the bound.
    children.request_stop();
    (void)co_await (wait_ended(ended.receiver, started) || wait_until(Clock::now() + deps.stop_bound));
    co_return async::ServiceResult{};
}

}  // namespace nv::relay
