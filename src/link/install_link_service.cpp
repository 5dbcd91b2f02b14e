#include "link/install_link_service.h"

#include "core/log.h"
#include "link/session/link_session.h"

namespace nv::link {

void install_link_service(net::Services& services) {
    services.start_link = []() -> boost::asio::awaitable<std::expected<std::shared_ptr<net::LinkPeer>, std::string>> {
        auto started = LinkSession::start();
        if (!started) {
            // Otherwise a Link that never started would go unnoticed.
            log::error(kControllerLog, "Failed to start Link: {}", started.error().text);
            co_return std::unexpected(started.error().text);
        }
        co_return std::shared_ptr<net::LinkPeer>(std::move(*started));
    };
}

}  // namespace nv::link
