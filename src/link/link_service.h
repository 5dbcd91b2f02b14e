#pragma once
// The program's Link start: the body of the network thread's `start_link` entry.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "async/service_args.h"
#include "link/session/link_session.h"

namespace nv::link {

using LinkStart = std::function<boost::asio::awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>>()>;

// A failed start is logged "Failed to start Link: " + its text. Each start gets a copy of `options`.
LinkStart make_link_service(LinkSessionOptions options = {});

}  // namespace nv::link
