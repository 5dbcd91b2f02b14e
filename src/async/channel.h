#pragma once
// The Asio side of core::Channel: a coroutine awaits `recv()` on its own executor while senders
// (plain core::Sender, any thread) never wait. A waiting receiver parks on a timer of its
// executor and registers a channel waker that posts the timer's wake-up to that executor, so
// wake-ups always run where the receiver runs.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "core/channel.h"

namespace nv::async {

// An item that carries no value: a wake-up or a signal.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <typename T>
class AsyncReceiver {
public:
    AsyncReceiver() = default;
    explicit AsyncReceiver(core::Receiver<T> receiver) : receiver_(std::move(receiver)) {}

    bool valid() const { return receiver_.valid(); }

    std::expected<T, core::RecvError> try_recv() { return receiver_.try_recv(); }

    // Waits on the calling coroutine's executor until an item arrives or every sender is gone.
    // Cancel-safe: a cancelled wait throws operation_aborted and leaves the queue untouched.
    // Not for one side of a race (`||`): see recv_into().
    boost::asio::awaitable<std::expected<T, core::RecvError>> recv() {
        if (!receiver_.valid()) co_return std::unexpected(core::RecvError::Disconnected);
        auto ex = co_await boost::asio::this_coro::executor;
        // One side of a race (`||`) reports a result that was ready at once only after a post,
        // when the other side may already have won; so take items only after a suspension.
        const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        if (cancellation.slot().is_connected()) co_await boost::asio::post(ex, boost::asio::use_awaitable);
        for (;;) {
            // A wake-up and a cancellation can both be queued; the cancellation wins.
            const auto state = co_await boost::asio::this_coro::cancellation_state;
            if (state.cancelled() != boost::asio::cancellation_type::none)
                throw boost::system::system_error(boost::asio::error::operation_aborted);
            auto item = receiver_.try_recv();
            if (item || item.error() == core::RecvError::Disconnected) co_return item;

            auto timer = std::make_shared<boost::asio::steady_timer>(ex, boost::asio::steady_timer::time_point::max());
            core::WakerRegistration waker = receiver_.add_waker([ex, weak = std::weak_ptr(timer)] {
                boost::asio::post(ex, [weak] {
                    // Expiring (not just cancelling) also wakes a wait that has not started yet.
                    if (auto t = weak.lock()) t->expires_at(boost::asio::steady_timer::time_point::min());
                });
            });
            // A push between the look above and the registration woke nobody: look again.
            item = receiver_.try_recv();
            if (item || item.error() == core::RecvError::Disconnected) co_return item;
            boost::system::error_code ec;
            co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        }
    }

    // recv() for one side of a race (`||`). The race reports only the side that finished first
    // and throws away what the others return, even an item taken while the winner's result was
    // on its way; so the item goes into `out` the moment it is taken.
    boost::asio::awaitable<void> recv_into(std::optional<std::expected<T, core::RecvError>>& out) {
        auto receiving = recv();
        out = co_await std::move(receiving);
    }

    std::size_t size() const { return receiver_.size(); }

    // Takes every queued item; returns how many there were.
    std::size_t drain() {
        std::size_t n = 0;
        while (try_recv()) ++n;
        return n;
    }

    core::Receiver<T>& receiver() { return receiver_; }

private:
    core::Receiver<T> receiver_;
};

template <typename T>
struct AsyncChannelPair {
    core::Sender<T> sender;
    AsyncReceiver<T> receiver;
};

// capacity 0 = unbounded.
template <typename T>
AsyncChannelPair<T> make_async_channel(std::size_t capacity = 0) {
    auto [sender, receiver] = core::make_channel<T>(capacity);
    return AsyncChannelPair<T>{std::move(sender), AsyncReceiver<T>(std::move(receiver))};
}

}  // namespace nv::async
