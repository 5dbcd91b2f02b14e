#pragma once
// The YRP listener's events on their way from the real-time network thread to the deck-events
// consumer. One producer: every listener run is on that thread. A full ring refuses the newest
// event; the consumer reports the count.
#include <cstddef>

#include "async/realtime_handoff.h"
#include "msg/yrp_event.h"

namespace nv::yrp {

using YrpEventRing = async::RealtimeHandoff<msg::YrpEvent>;
// A flood of 100,000 events a second for over 150 ms while the consumer is held up (its sends to
// ordinary threads can wait on their locks on a loaded machine); a full ring drops the live
// deck's reports with the rest.
inline constexpr std::size_t kYrpEventRingCapacity = 16384;

}  // namespace nv::yrp
