#pragma once
// The OSC control table: five addresses that drive deck controls, and the events they make.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/log.h"
#include "msg/event_type.h"

namespace nv::showctl::osc {

// One decoded message as the control table sees it: the address and the first argument as a
// number ('i', 'f' and 'd'; anything else, or no argument, reads 0).
struct ControlMessage {
    std::string address;
    double value = 0.0;
    bool operator==(const ControlMessage&) const = default;
};

// Decodes one datagram: a message, or the messages directly inside a bundle, in order (time
// tags ignored, nested bundles dropped). The error is the codec's text.
std::expected<std::vector<ControlMessage>, std::string> decode_controls(std::span<const std::uint8_t> datagram);

// The event for one message, or nothing for an address outside the table or a deck argument
// outside 1 to 6 (0 to 6 for the selects, 0 being none; NaN is outside) (which logs a warning; any sender can repeat it, so it is limited for each
// address on its own: a flood at one address leaves another's first line in the log).
std::optional<msg::EventType> control_event(const ControlMessage& message);

}  // namespace nv::showctl::osc
