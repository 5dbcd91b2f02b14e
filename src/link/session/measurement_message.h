#pragma once
// Measurement datagrams: an 8-byte tag of this program's own, a type byte (1 ping, 2 pong),
// then payload entries. A ping carries the sender's HostTime; a pong the responder's session,
// its ghost time and the ping's HostTime echoed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "link/session/clock.h"
#include "link/session/types.h"

namespace nv::link {

inline constexpr std::array<std::uint8_t, 8> kMeasurementTag = {'n', 'v', 'l', 'k', 'm', 's', 'r', 1};
inline constexpr std::size_t kMaxMeasurementMessage = 512;

struct Ping {
    Micros host{0};
    bool operator==(const Ping&) const = default;
};
struct Pong {
    SessionId session;
    Micros ghost{0};
    Micros host{0};  // the ping's, echoed
    bool operator==(const Pong&) const = default;
};
using MeasurementMessage = std::variant<Ping, Pong>;

std::vector<std::uint8_t> encode_measurement(const MeasurementMessage& message);
// Errors name what is wrong: the size, the tag, the type, the entries, a missing entry.
std::expected<MeasurementMessage, std::string> parse_measurement(std::span<const std::uint8_t> bytes);

}  // namespace nv::link
