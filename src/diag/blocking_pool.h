#pragma once
// A few threads for the blocking calls of the diagnostics (HTTPS requests, the queue file, the
// URL opener), so the network thread never waits on them: it awaits their results.
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <type_traits>

namespace nv::diag {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t threads = 3) : pool_(threads) {}
    // Aborts running requests, then waits for the threads. Must not run on one of them.
    ~BlockingPool() { shutdown(); }
    // Aborts running requests (queued ones end at once) and waits for the threads. Idempotent.
    void shutdown() {
        cancel_.store(true);
        pool_.join();
    }
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Set when the pool is going: requests in flight stop at once.
    const std::atomic<bool>* cancel_flag() const { return &cancel_; }

    // Runs `fn` on a pool thread and resumes the caller on its own executor with the result.
    // `fn` must hold nothing whose last owner it could be (it ends on the pool thread).
    template <typename F>
    auto run(F fn) {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
                [this, fn = std::move(fn)](auto handler) mutable {
                    auto work = boost::asio::make_work_guard(handler);
                    boost::asio::post(
                        pool_, [fn = std::move(fn), handler = std::move(handler), work = std::move(work)]() mutable {
                            fn();
                            auto ex = work.get_executor();
                            boost::asio::dispatch(ex, std::move(handler));
                        });
                },
                boost::asio::use_awaitable);
        } else {
            return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(R)>(
                [this, fn = std::move(fn)](auto handler) mutable {
                    auto work = boost::asio::make_work_guard(handler);
                    boost::asio::post(
                        pool_, [fn = std::move(fn), handler = std::move(handler), work = std::move(work)]() mutable {
                            auto ex = work.get_executor();
                            boost::asio::dispatch(ex, [handler = std::move(handler), result = fn()]() mutable {
                                std::move(handler)(std::move(result));
                            });
                        });
                },
                boost::asio::use_awaitable);
        }
    }

private:
    std::atomic<bool> cancel_{false};
    boost::asio::thread_pool pool_;
};

}  // namespace nv::diag
