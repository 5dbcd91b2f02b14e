#pragma once
// The YRP listener's events on their way from the real-time network thread to the deck-events
// consumer. One producer: every listener run is on that thread. A full ring refuses the newest
// event; the consumer reports the count.
#include <cstddef>

#include "async/realtime_handoff.h"
#include "msg/yrp_event.h"

namespace nv::yrp {

using YrpEventRing = async::RealtimeHandoff<msg::YrpEvent>;
// Some hundred milliseconds of a flood while the consumer is held up.
inline constexpr std::size_t kYrpEventRingCapacity = 4096;

}  // namespace nv::yrp
