#include "net/service_faults.h"

namespace nv::net {

void ServiceFaults::set(Service service, std::string cause) {
    std::lock_guard lock(mutex_);
    auto& held = causes_.at(static_cast<std::size_t>(service));
    if (held == cause) return;
    held = std::move(cause);
    serial_.fetch_add(1, std::memory_order_release);
}

std::string ServiceFaults::cause(Service service) const {
    std::lock_guard lock(mutex_);
    return causes_.at(static_cast<std::size_t>(service));
}

}  // namespace nv::net
