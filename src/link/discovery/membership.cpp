#include "link/discovery/membership.h"

#include <algorithm>

#include "core/log.h"

namespace nv::link {

namespace {

bool listed(const std::vector<Ipv4Interface>& list, const Ipv4Interface& i) {
    return std::find(list.begin(), list.end(), i) != list.end();
}

// Takes the registration of `stale` out of the map, leaves the group when it was the last of its
// index, and ends its users.
void remove_registration(IngressSocket& discovery_socket, InterfaceSocketMap& map, const Ipv4Interface& stale) {
    std::lock_guard lock(map.mutex);
    auto it = map.by_address.find(stale.addr);
    if (it == map.by_address.end()) return;
    IngressRegistration removed;
    auto& value = it->second;
    if (value.interface == stale) {
        removed = std::move(value);
        if (removed.same_address.empty()) {
            map.by_address.erase(it);
        } else {
            // The latest further registration takes the address, carrying the others in order.
            IngressRegistration next = std::move(removed.same_address.back());
            removed.same_address.pop_back();
            next.same_address = std::move(removed.same_address);
            removed.same_address.clear();
            it->second = std::move(next);
        }
    } else {
        auto& more = value.same_address;
        auto found = std::find_if(more.begin(), more.end(), [&](const auto& r) { return r.interface == stale; });
        if (found == more.end()) return;
        removed = std::move(*found);
        more.erase(found);
    }
    removed.lease->invalidate();
    const std::string address = platform::ipv4_to_text(stale.addr);
    if (!any_with_index(map, removed.interface.index)) {
        if (auto left = leave_discovery_group(discovery_socket, removed.interface.index); !left)
            log::warn(kMessengerLog, "failed to leave discovery membership on {}: {}", address, left.error().text);
    }
    drain_discovery_socket(discovery_socket);
    log::info(kMessengerLog, "left Ableton Link multicast group on interface {}", address);
}

}  // namespace

void interface_membership(boost::asio::any_io_executor ex, IngressSocket& discovery_socket,
                          const ReceiveContext& context, TaskSet& receive_tasks,
                          const std::vector<Ipv4Interface>& scanned, std::uint64_t generation,
                          InterfaceFailures& failures) {
    std::erase_if(failures, [&](const auto& entry) { return !listed(scanned, entry.first); });

    const auto snapshot = snapshot_registrations(*context.socket_map);
    std::vector<Ipv4Interface> stale;
    for (const auto& r : snapshot)
        if (!listed(scanned, r.interface) || r.generation != generation) stale.push_back(r.interface);
    std::vector<Ipv4Interface> add;
    for (const auto& i : scanned) {
        const bool registered =
            std::any_of(snapshot.begin(), snapshot.end(), [&](const auto& r) { return r.interface == i; });
        if (!registered || listed(stale, i)) add.push_back(i);
    }

    for (const auto& i : stale) remove_registration(discovery_socket, *context.socket_map, i);

    bool registered_any = false;
    for (const auto& i : add) {
        auto r = register_interface(ex, discovery_socket, *context.socket_map, i, context.topology, generation);
        if (r) {
            registered_any = true;
            failures.erase(i);
            log::info(kMessengerLog, "joined Ableton Link multicast group on interface {}",
                      platform::ipv4_to_text(i.addr));
            if (context.start_receive)
                receive_tasks.spawn(context.start_receive(ReceiveTaskArgs{r->ingress, r->lease}));
            continue;
        }
        const std::string& text = r.error().text;
        auto known = failures.find(i);
        if (known != failures.end() && known->second == text) {
            log::debug(kMessengerLog, "still cannot set up interface {}: {}", debug_text(i), text);
        } else {
            log::warn(kMessengerLog, "failed to set up interface {}: {}", debug_text(i), text);
            failures[i] = text;
        }
    }
    if (!stale.empty() || registered_any) ++*context.interface_change_count;
}

}  // namespace nv::link
