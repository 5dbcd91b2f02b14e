#pragma once
// Measurement datagrams: the 8-byte header "_link_v" + version 1, a type byte (1 ping, 2 pong),
// then payload entries, at most 512 bytes in all. A ping carries the sender's HostTime and, once
// it has had a pong, the ghost time of that pong as PrevGhostTime; a pong carries the responder's
// session and ghost time, then the ping's entries echoed as they came.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "link/session/clock.h"
#include "link/session/types.h"

namespace nv::link {

inline constexpr std::array<std::uint8_t, 8> kMeasurementHeader = {'_', 'l', 'i', 'n', 'k', '_', 'v', 1};
inline constexpr std::size_t kMaxMeasurementMessage = 512;

struct Ping {
    Micros host{0};
    std::optional<Micros> prev_ghost;
    bool operator==(const Ping&) const = default;
};
struct Pong {
    SessionId session;
    Micros ghost{0};
    Micros host{0};                    // the ping's, echoed
    std::optional<Micros> prev_ghost;  // the ping's, echoed
    bool operator==(const Pong&) const = default;
};
using MeasurementMessage = std::variant<Ping, Pong>;

std::vector<std::uint8_t> encode_ping(const Ping& ping);
// The answer to the well-formed ping `ping` (the whole datagram); none when it would not fit.
std::optional<std::vector<std::uint8_t>> encode_pong(const SessionId& session, Micros ghost,
                                                     std::span<const std::uint8_t> ping);
// Errors name what is wrong: the size, the header, the type, the entries, a missing entry.
std::expected<MeasurementMessage, std::string> parse_measurement(std::span<const std::uint8_t> bytes);

}  // namespace nv::link
