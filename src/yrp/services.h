#pragma once
// Registers the YRP listener, the leader packet sender and the waveform sender with the
// network thread's services. One call per network thread: the leader throttle, the transfers
// in flight and the listen subnet live as long as the returned services.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/channel.h"
#include "core/clock.h"
#include "msg/yrp_event.h"
#include "net/services.h"

namespace nv::yrp {

struct YrpServiceOptions {
    // Where the track cache lives; settings::user_config_dir when empty.
    std::function<std::optional<std::filesystem::path>()> config_dir;
    const core::Clock* clock = nullptr;  // the system clock when null
    std::chrono::steady_clock::duration join_period = std::chrono::seconds(5);
    std::chrono::steady_clock::duration waveform_gap = std::chrono::milliseconds(8);
};

void install_yrp_services(net::Services& services, core::Sender<msg::YrpEvent> events, YrpServiceOptions options = {});

}  // namespace nv::yrp
