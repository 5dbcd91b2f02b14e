#pragma once
// Host time is this machine's steady clock in microseconds; ghost time is host time plus the
// session's intercept, the same on every member. Founding a session puts its ghost time at 0,
// so ghost time is the session's age.
#include <chrono>
#include <mutex>

#include "core/clock.h"
#include "link/session/types.h"

namespace nv::link {

using Micros = std::chrono::microseconds;

struct HostClock {
    const core::Clock* clock = &core::system_clock();
    Micros now() const { return std::chrono::duration_cast<Micros>(clock->now().time_since_epoch()); }
};

struct GhostXForm {
    Micros intercept{0};
    Micros ghost(Micros host) const { return host + intercept; }
    Micros host(Micros ghost) const { return ghost - intercept; }
};

// Ghost time 0 at `host_now`.
inline GhostXForm founding_xform(Micros host_now) { return GhostXForm{-host_now}; }

// Times on the wire are non-negative: earlier ghost times read as 0.
LinkDuration to_duration(Micros t);
Micros to_micros(const LinkDuration& d);

// What the measurement responder answers with; written by the session controller.
struct SessionClockCell {
    struct Value {
        SessionId session;
        GhostXForm xform;
    };
    Value read() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void write(Value v) {
        std::lock_guard lock(mutex_);
        value_ = v;
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};

}  // namespace nv::link
