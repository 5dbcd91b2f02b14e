#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "async/stop.h"
#include "core/log.h"
#include "relay/paths.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

// Resolve and connect once; nothing when either fails (the failures are logged there).
asio::awaitable<std::optional<ConnectionRef>> attempt(const RelayPaths& paths, PathDeps& deps) {
    auto resolved = co_await deps.resolve(paths.room_host);
    if (!resolved) {
        log::warn(log::kSentryIgnore, "Ambrel DNS error: {}", log::escape_control(resolved.error()));
        co_return std::nullopt;
    }
    if (resolved->empty()) co_return std::nullopt;
    auto chosen = std::find_if(resolved->begin(), resolved->end(), [](const auto& e) { return e.address().is_v4(); });
    auto remote = chosen != resolved->end() ? *chosen : resolved->front();
    remote.port(443);
    co_return co_await deps.connect(remote, paths.room_host);
}

}  // namespace

asio::awaitable<void> ambrel_room_path(RelayPaths& paths, std::stop_token stop, PathDeps deps) {
    if (paths.relay_domain.empty()) {
        log::info(log::kNetworking, "Ambrel: no relay domain configured; not connecting");
        co_await async::wait_for_stop(stop);
        co_return;
    }
    auto delay = std::chrono::steady_clock::duration(1s);
    for (;;) {
        if (stop.stop_requested()) co_return;
        auto result = co_await (attempt(paths, deps) || async::wait_for_stop(stop));
        if (result.index() == 1) co_return;
        if (auto connection = std::get<0>(std::move(result))) {
            paths.room_kind->store(classify((*connection)->remote_address().address()));
            LoopRole role{"room", true, std::nullopt, 0};
            const PathEnd end = deps.run_loop
                                    ? co_await deps.run_loop(*connection, role)
                                    : co_await ambrel_connection_loop(role, *connection, paths, stop, deps.now);
            if (end.kind == PathEnd::Kind::Stopped) co_return;
            if (end.lifetime >= 5s) delay = 1s;
        }
        log::warn(log::kSentryIgnore, "Ambrel room path down ({}), reconnecting in {}s", paths.room_host,
                  std::chrono::duration_cast<std::chrono::seconds>(delay).count());
        if (!co_await deps.sleep(delay, stop)) co_return;
        delay = std::min<std::chrono::steady_clock::duration>(delay * 2, 30s);
    }
}

}  // namespace nv::relay
