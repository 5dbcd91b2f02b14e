#pragma once
// Keeps the registrations in line with the host: scans every 5 s and at once after every
// topology change, hands each good scan to the reconciliation, and owns (and reaps) the
// per-interface receive tasks it starts.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "link/discovery/membership.h"
#include "link/discovery/messenger.h"
#include "link/io_context.h"

namespace nv::link {

struct ScanTaskOptions {
    InterfaceScan scan = scan_ipv4_interfaces;
    std::chrono::steady_clock::duration interval = std::chrono::seconds(5);
};

// Never ends by itself; cancelling it cancels its receive tasks.
boost::asio::awaitable<void> interface_scan_task(Runtime runtime, std::shared_ptr<IngressSocket> discovery_socket,
                                                 ReceiveContext context, ScanTaskOptions options = {});

}  // namespace nv::link
