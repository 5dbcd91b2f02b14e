#pragma once
// sACN output for scripts: the last value of every slot of every universe a script touched,
// sent soon after a change (at most every 22 ms) and refreshed every second until stopped.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "async/channel.h"
#include "msg/network_command.h"
#include "showctl/sacn/sacn_packet.h"

namespace nv::showctl::sacn {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kTick{11};
inline constexpr std::chrono::milliseconds kMinInterval{22};
inline constexpr std::chrono::seconds kRefresh{1};

// One packet ready to go: the destination (IPv4, host order; port 5568) and the bytes.
struct Outgoing {
    std::uint32_t destination = 0;
    std::uint16_t universe = 0;
    Packet packet{};
};

// The sender's state, free of sockets and clocks so that it can be driven directly.
class SacnSenderState {
public:
    SacnSenderState(Cid cid, std::string source_name);

    // Carries out one command; StopUniverse appends its three stream-terminated packets.
    void apply(const msg::SacnCommand& command, std::vector<Outgoing>& out);

    // The send pass at `now`: each universe due goes out once.
    void pass(SteadyTime now, std::vector<Outgoing>& out);

    bool has_universes() const { return !universes_.empty(); }
    const std::optional<std::uint32_t>& interface() const { return interface_; }
    // True once after SetInterface changed the interface: the socket must be made again.
    bool take_interface_change() { return std::exchange(interface_changed_, false); }

    const Cid& cid() const { return cid_; }
    const std::string& source_name() const { return source_name_; }

private:
    struct Universe {
        std::optional<SteadyTime> last_sent;
        Slots slots{};
        bool changed = true;
        std::uint8_t sequence = 0;
    };
    std::uint32_t destination_of(std::uint16_t universe) const;
    Outgoing packet(std::uint16_t universe, Universe& state, std::uint8_t options) const;

    Cid cid_;
    std::string source_name_;
    std::map<std::uint16_t, Universe> universes_;
    std::map<std::uint16_t, std::uint32_t> destinations_;
    std::optional<std::uint32_t> interface_;
    bool interface_changed_ = false;
};

// 16 bytes from the system's secure random source.
Cid random_cid();

// "Nembra Viewer " and the program version.
std::string source_name();

// The sender task: runs until every command sender is gone.
boost::asio::awaitable<void> sacn_sender_task(async::AsyncReceiver<msg::SacnCommand> commands);

}  // namespace nv::showctl::sacn
