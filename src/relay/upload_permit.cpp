// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "relay/upload_permit.h"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace nv::relay {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

struct UploadPermit::Waiter {
    explicit Waiter(asio::any_io_executor ex) : timer(std::move(ex), asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    bool granted = false;  // under the permit's mutex
};

namespace {

asio::awaitable<void> wait_granted(std::shared_ptr<asio::steady_timer> timer) {
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Cancelled from outside (the connection closed first): no further wait.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace

// A place in the queue; leaving it (also when the waiting task is dropped) passes a permit
// granted meanwhile on.
struct UploadPermit::Spot {
    UploadPermit& permit;
    std::shared_ptr<Waiter> waiter;
    bool taken = false;
    ~Spot() {
        if (taken) return;
        bool granted;
        {
            std::lock_guard lock(permit.mutex_);
            granted = waiter->granted;
            if (!granted) std::erase(permit.queue_, waiter);
        }
        if (granted) permit.release();
    }
};

asio::awaitable<UploadPermit::Held> UploadPermit::acquire(QuicConnection& connection) {
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    {
        std::lock_guard lock(mutex_);
        if (!busy_) {
            busy_ = true;
            co_return Held(this);
        }
        queue_.push_back(waiter);
    }
    Spot spot{*this, waiter};
    std::shared_ptr<asio::steady_timer> timer(waiter, &waiter->timer);
    auto woke = co_await (wait_granted(timer) || connection.wait_closed());
    if (woke.index() == 1) co_return Held();  // the spot gives back a permit granted meanwhile
    spot.taken = true;
    co_return Held(this);
}

void UploadPermit::release() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        busy_ = false;
        return;
    }
    auto next = queue_.front();
    queue_.pop_front();
    next->granted = true;
    asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
}

UploadPermit& upload_permit() {
    static UploadPermit permit;
    return permit;
}

}  // namespace nv::relay
