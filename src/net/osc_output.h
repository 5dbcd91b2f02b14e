#pragma once
// What the script console says about the configured OSC output.
#include <string>

#include "net/network_handle.h"

namespace nv::net {

// Why a SendOsc would not go out now: OSC is off, or the OscOutput fault; empty when it would.
std::string osc_output_block(const NetworkShared& shared);

}  // namespace nv::net
