#pragma once
// A reader thread's two inputs as one: a RealtimeHandoff the real-time thread fills, and a channel
// that ordinary threads send on. Each keeps its own order; a value the ring held before a channel
// value was sent is handed over before that channel value.
#include <poll.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "async/realtime_handoff.h"
#include "core/channel.h"
#include "platform/event_fd.h"

namespace nv::async {

template <typename T>
class RingAndChannel {
public:
    // `ring` may be empty: then only the channel is read.
    RingAndChannel(std::shared_ptr<RealtimeHandoff<T>> ring, core::Receiver<T> channel)
        : ring_(std::move(ring)), channel_(std::move(channel)), wake_(std::make_shared<platform::EventFd>()) {
        registration_ = channel_.add_waker([wake = wake_] { wake->signal(); });
    }

    const std::shared_ptr<RealtimeHandoff<T>>& ring() const { return ring_; }

    // Hands every value waiting now to `take`; waits for one (until `timeout`, or for ever) when
    // none waits. Stopped once `stop` is requested; Disconnected once the channel's senders are
    // gone and nothing is left.
    template <typename Take>
    std::expected<void, core::RecvError> receive(Take take, std::stop_token stop = {},
                                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        const std::stop_callback wake_on_stop(stop, [wake = wake_] { wake->signal(); });
        for (;;) {
            wake_->clear();
            bool any = false;
            const auto from_ring = [&] {
                if (ring_)
                    ring_->drain([&](T v) {
                        any = true;
                        take(std::move(v));
                    });
            };
            from_ring();
            for (;;) {
                auto v = channel_.try_recv();
                if (!v) {
                    if (v.error() != core::RecvError::Disconnected) break;
                    from_ring();
                    if (any) return {};
                    return std::unexpected(core::RecvError::Disconnected);
                }
                // Whatever the ring had when this was sent is in it by now.
                from_ring();
                any = true;
                take(std::move(*v));
            }
            if (any) return {};
            if (stop.stop_requested()) return std::unexpected(core::RecvError::Stopped);
            pollfd fds[2] = {{wake_->descriptor(), POLLIN, 0}, {ring_ ? ring_->descriptor() : -1, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout ? static_cast<int>(timeout->count()) : -1);
            if (ready == 0) return std::unexpected(core::RecvError::Timeout);
        }
    }

private:
    std::shared_ptr<RealtimeHandoff<T>> ring_;
    core::Receiver<T> channel_;
    std::shared_ptr<platform::EventFd> wake_;
    core::WakerRegistration registration_;
};

}  // namespace nv::async
