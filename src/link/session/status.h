#pragma once
// What the session controller last published: node, session, the other peers in it, the
// timeline and the clock. Any thread reads it (tests, the test peer).
#include <cstddef>
#include <mutex>

#include "link/session/clock.h"
#include "link/session/types.h"

namespace nv::link {

struct LinkStatus {
    NodeId node;
    SessionId session;
    std::size_t peers = 0;  // others in our session
    Timeline timeline;
    GhostXForm xform;

    // The session beat at host time `host`.
    double beat_at_host(Micros host) const;
    bool operator==(const LinkStatus&) const = default;
};

class StatusCell {
public:
    LinkStatus read() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void write(const LinkStatus& value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    LinkStatus value_;
};

}  // namespace nv::link
