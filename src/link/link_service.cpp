#include "link/link_service.h"

#include "core/log.h"

namespace nv::link {

namespace {

// The options live in the coroutine's frame, not in the caller's closure.
boost::asio::awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>> start_link(
    LinkSessionOptions options) {
    auto started = LinkSession::start(std::move(options));
    if (!started) {
        // Otherwise a Link that never started would go unnoticed.
        log::error(kControllerLog, "Failed to start Link: {}", started.error().text);
        co_return std::unexpected(started.error().text);
    }
    co_return std::shared_ptr<async::LinkPeer>(std::move(*started));
}

}  // namespace

LinkStart make_link_service(LinkSessionOptions options) {
    return [options] { return start_link(options); };
}

}  // namespace nv::link
