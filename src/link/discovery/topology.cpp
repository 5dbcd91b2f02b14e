#include "link/discovery/topology.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "platform/interfaces.h"

namespace nv::link {

std::size_t Ipv4InterfaceHash::operator()(const Ipv4Interface& i) const {
    std::size_t h = std::hash<std::uint32_t>{}(i.addr);
    h = h * 31 + std::hash<std::uint32_t>{}(i.index);
    return h * 31 + std::hash<std::string>{}(i.name);
}

std::string debug_text(const Ipv4Interface& i) {
    std::string name;
    for (unsigned char c : i.name) {
        if (c == '"' || c == '\\') {
            name += '\\';
            name += static_cast<char>(c);
        } else if (c == '\n') {
            name += "\\n";
        } else if (c == '\r') {
            name += "\\r";
        } else if (c == '\t') {
            name += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            static constexpr char kDigits[] = "0123456789abcdef";
            name += "\\u{";
            if (c >= 0x10) name += kDigits[c >> 4];
            name += kDigits[c & 0xF];
            name += '}';
        } else {
            name += static_cast<char>(c);
        }
    }
    return "Ipv4Interface { addr: " + platform::ipv4_to_text(i.addr) + ", index: " + std::to_string(i.index) +
           ", name: \"" + name + "\" }";
}

std::vector<Ipv4Interface> usable_interfaces(const std::vector<platform::Ipv4Interface>& devices) {
    std::vector<Ipv4Interface> out;
    for (const auto& d : devices) {
        if (!d.up || !d.running || d.index == 0) continue;
        const std::uint32_t first = d.address >> 24;
        if (first == 127 || (first >= 224 && first <= 239) || d.address == 0 || d.address == 0xFFFFFFFF) continue;
        out.push_back({d.address, d.index, d.name.substr(0, d.name.find(':'))});
    }
    std::sort(out.begin(), out.end(), [](const Ipv4Interface& a, const Ipv4Interface& b) {
        return std::tie(a.addr, a.index) < std::tie(b.addr, b.index);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::expected<std::vector<Ipv4Interface>, Error> scan_ipv4_interfaces() {
    auto devices = platform::list_ipv4_interfaces();
    if (!devices) return std::unexpected(make_error(ErrorKind::Other, devices.error()));
    return usable_interfaces(*devices);
}

TopologyMonitor::TopologyMonitor() : state_(std::make_shared<ChangeState>()) {}
TopologyMonitor::~TopologyMonitor() = default;

std::expected<std::shared_ptr<TopologyMonitor>, Error> TopologyMonitor::start() {
    auto monitor = std::make_shared<TopologyMonitor>();
    auto watch = platform::NetlinkWatch::start("Link topology", [state = monitor->state_] { state->change(); });
    if (!watch) return std::unexpected(os_error(watch.error()));
    monitor->watch_ = std::move(*watch);
    return monitor;
}

std::shared_ptr<TopologyMonitor> TopologyMonitor::detached() { return std::make_shared<TopologyMonitor>(); }

boost::asio::awaitable<void> TopologyMonitor::wait_for_change(std::uint64_t last_seen) {
    auto state = state_;
    for (;;) {
        const auto seen = state->notifier.epoch();  // registered before the comparison
        if (state->generation.load() != last_seen) co_return;
        co_await state->notifier.wait(seen);
    }
}

}  // namespace nv::link
