#include "diag/remote_support.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/log.h"

namespace nv::diag {

namespace {
constexpr std::string_view kTarget = "NembraViewer3::utls";
}

void open_remote_support_download(const std::string& url, const UrlOpener& open) {
    if (url.empty()) {
        log::debug(kTarget, "Remote support: no support address configured");
        return;
    }
    if (auto opened = open(url); !opened)
        log::error(kTarget, "Failed to open support request URL: {}", log::escape_control(opened.error()));
}

boost::asio::awaitable<void> RemoteSupport::launch(BlockingPool& pool) {
    if (busy_.exchange(true)) {
        log::info(kTarget, "Screen-share client is already being fetched or launched; ignoring the click");
        co_return;
    }
    // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
    auto job = [url = url_, open = open_] { open_remote_support_download(url, open); };
    co_await pool.run(std::move(job));
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(release_after_);
    (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    busy_.store(false);
}

}  // namespace nv::diag
