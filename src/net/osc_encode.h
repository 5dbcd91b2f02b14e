#pragma once
// OSC encoding of our own: sends must never fail to encode.
#include <cstdint>
#include <vector>

#include "msg/osc_message.h"

namespace nv::net {

std::vector<std::uint8_t> encode_osc(const msg::OscMessage& message);

}  // namespace nv::net
