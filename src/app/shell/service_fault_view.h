#pragma once
// The Settings pages' view of services that could not start: the window's `service_faults` map
// (service key -> cause; a running or stopped service has no entry), kept up to date while the
// window shows, so a fault cleared by the next Apply goes from the page as the service starts.
#include <QQuickWindow>
#include <QVariantMap>
#include <memory>

#include "net/network_handle.h"

namespace nv::shell {

// The keys the pages read: "yrp", "osc", "artnet", "sacn", "tcnet", "web", "mcp", and "osc_out" for
// OSC output that cannot send.
QVariantMap service_fault_map(const net::ServiceFaults& faults);

// Polls `shared`'s faults every 200 ms while `window` shows, and once as it opens.
void watch_service_faults(QQuickWindow* window, std::shared_ptr<const net::NetworkShared> shared);

}  // namespace nv::shell
