#pragma once
// Why a service that was asked to start is not running: written by the network thread (and the
// MCP start) when a start fails, cleared when the service is started or stopped again, read by the
// Settings window so a failed service never looks simply on.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace nv::net {

// OscOutput is not a service of its own: it holds why OSC output cannot send while OSC is on.
enum class Service : std::uint8_t {
    YrpListener,
    OscListener,
    ArtnetListener,
    SacnListener,
    Tcnet,
    WebServer,
    Mcp,
    OscOutput
};
inline constexpr std::size_t kServiceCount = 8;

class ServiceFaults {
public:
    // `cause` is the service's own error text; an empty one clears.
    void set(Service service, std::string cause);
    void clear(Service service) { set(service, {}); }
    std::string cause(Service service) const;
    // Moves on at every change, so a reader polls one number and reads the texts only after a change.
    std::uint64_t serial() const { return serial_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;
    std::array<std::string, kServiceCount> causes_;
    std::atomic<std::uint64_t> serial_{0};
};

}  // namespace nv::net
