#include "link/link_service.h"

#include "core/log.h"
#include "link/session/link_session.h"

namespace nv::link {

LinkStart make_link_service() {
    return []() -> boost::asio::awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>> {
        auto started = LinkSession::start();
        if (!started) {
            // Otherwise a Link that never started would go unnoticed.
            log::error(kControllerLog, "Failed to start Link: {}", started.error().text);
            co_return std::unexpected(started.error().text);
        }
        co_return std::shared_ptr<async::LinkPeer>(std::move(*started));
    };
}

}  // namespace nv::link
