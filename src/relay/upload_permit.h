#pragma once
// The process's one waveform upload permit: one upload at a time over every relay path, handed
// on in the order the tasks asked for it, so two paths take turns.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <mutex>

#include "relay/quic_connection.h"

namespace nv::relay {

class UploadPermit {
public:
    // Gives the permit back when it goes.
    class Held {
    public:
        Held() = default;
        explicit Held(UploadPermit* owner) : owner_(owner) {}
        Held(Held&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (owner_) owner_->release();
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        UploadPermit* owner_ = nullptr;
    };

    // Waits for the permit; an empty Held when `connection` closes first.
    boost::asio::awaitable<Held> acquire(QuicConnection& connection);

private:
    struct Waiter;
    struct Spot;
    void release();

    std::mutex mutex_;
    bool busy_ = false;
    std::deque<std::shared_ptr<Waiter>> queue_;
};

UploadPermit& upload_permit();

}  // namespace nv::relay
