// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "async/stop.h"
#include "core/log.h"
#include "relay/paths.h"

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto kSkip = 30s;
}

asio::awaitable<void> ambrel_alternate_paths(RelayPaths& paths, std::stop_token stop, PathDeps deps) {
    SkippedNodes skipped;
    std::optional<std::string> current;
    for (;;) {
        if (stop.stop_requested()) co_return;
        const auto now = deps.now();
        std::erase_if(skipped, [now](const auto& entry) { return entry.second <= now; });
        auto [list, seen] = paths.nodes->read();
        std::optional<Candidate> target;
        if (list) {
            auto candidates = alternate_candidates(*list, skipped, now, paths.room_kind->load());
            target = choose_alternate(*list, candidates, current);
        }
        if (!target) {
            Clock::duration wait = kSkip;
            for (const auto& [_, until] : skipped) wait = std::min<Clock::duration>(wait, until - now);
            auto woke =
                co_await (async::wait_for_stop(stop) || paths.nodes->wait_changed(seen) || deps.sleep(wait, stop));
            if (woke.index() == 0 || (woke.index() == 2 && !std::get<2>(woke))) co_return;
            continue;
        }

        current.reset();
        auto connected = co_await (deps.connect(target->address, paths.room_host) || async::wait_for_stop(stop));
        if (connected.index() == 1) co_return;
        bool failed = true;
        if (auto connection = std::get<0>(std::move(connected))) {
            LoopRole role{"alternate", false, target->id, seen};
            const PathEnd end = deps.run_loop
                                    ? co_await deps.run_loop(*connection, role)
                                    : co_await ambrel_connection_loop(role, *connection, paths, stop, deps.now);
            if (end.kind == PathEnd::Kind::Stopped) co_return;
            if (end.kind == PathEnd::Kind::MovedToRoomNode) continue;
            if (end.lifetime >= 5s) {
                current = target->id;
                failed = false;
            }
        }
        if (failed) {
            log::warn(log::kSentryIgnore, "Ambrel alternate {} failed; skipping it for {}s",
                      log::escape_control(target->id), std::chrono::duration_cast<std::chrono::seconds>(kSkip).count());
            skipped[target->id] = deps.now() + kSkip;
        }
        if (!co_await deps.sleep(1s, stop)) co_return;
    }
}

}  // namespace nv::relay
