#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>

#include "relay/paths.h"

#ifndef NV_RELAY_DOMAIN
#define NV_RELAY_DOMAIN ""
#endif

namespace nv::relay {

namespace asio = boost::asio;
using asio::ip::udp;

std::string relay_domain() {
    if (const char* env = std::getenv("NEMBRA_RELAY_DOMAIN")) return env;
    return NV_RELAY_DOMAIN;
}

PathDeps real_path_deps() {
    PathDeps deps;
    deps.resolve = [](std::string host) -> asio::awaitable<Resolved> {
        auto ex = co_await asio::this_coro::executor;
        udp::resolver resolver(ex);
        // The resolver's own order is kept.
        auto [ec, results] = co_await resolver.async_resolve(host, "443", asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::unexpected(ec.message());
        std::vector<udp::endpoint> out;
        for (const auto& r : results) out.push_back(r.endpoint());
        co_return out;
    };
    deps.connect = [](udp::endpoint remote, std::string host) { return ambrel_connect(remote, std::move(host)); };
    deps.sleep = [](std::chrono::steady_clock::duration d, std::stop_token stop) { return sleep_or_stop(d, stop); };
    deps.now = [] { return std::chrono::steady_clock::now(); };
    return deps;
}

}  // namespace nv::relay
