#pragma once
// std::stop_token on an Asio runtime: a coroutine awaits `wait_for_stop` (alone, or raced with
// its work through `||`) and resumes on its own executor once stop is requested. The request
// may come from any thread; the stop callback only posts, so it never runs coroutine code. The
// executor must run one handler at a time (one thread, or a strand).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace nv::async {

// Calls `fn` on `ex` once stop is requested on `token` (at once, posted, when it already is),
// unless the returned callback object is gone by then.
class PostOnStop {
public:
    PostOnStop(std::stop_token token, boost::asio::any_io_executor ex, std::function<void()> fn)
        : alive_(std::make_shared<std::function<void()>>(std::move(fn))),
          callback_(std::move(token), Post{std::move(ex), alive_}) {}
    PostOnStop(const PostOnStop&) = delete;
    PostOnStop& operator=(const PostOnStop&) = delete;
    ~PostOnStop() = default;

private:
    struct Post {
        boost::asio::any_io_executor ex;
        std::weak_ptr<std::function<void()>> fn;
        void operator()() const {
            boost::asio::post(ex, [fn = fn] {
                if (auto f = fn.lock()) (*f)();
            });
        }
    };
    std::shared_ptr<std::function<void()>> alive_;  // the posted call runs only while this lives
    std::stop_callback<Post> callback_;
};

// Returns once stop is requested on `token`; never when it cannot be (a token without a source).
// Cancel-safe: a cancelled wait throws operation_aborted.
inline boost::asio::awaitable<void> wait_for_stop(std::stop_token token) {
    auto ex = co_await boost::asio::this_coro::executor;
    auto timer = std::make_shared<boost::asio::steady_timer>(ex, boost::asio::steady_timer::time_point::max());
    bool stopped = false;  // set on this executor, so no lock
    // Expiring (not just cancelling) also wakes a wait that has not started yet.
    PostOnStop wake(std::move(token), ex, [&stopped, t = timer.get()] {
        stopped = true;
        t->expires_at(boost::asio::steady_timer::time_point::min());
    });
    for (;;) {
        const auto state = co_await boost::asio::this_coro::cancellation_state;
        if (state.cancelled() != boost::asio::cancellation_type::none)
            throw boost::system::system_error(boost::asio::error::operation_aborted);
        if (stopped) co_return;
        boost::system::error_code ec;
        co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
}

}  // namespace nv::async
