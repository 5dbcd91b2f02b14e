#pragma once
// A task on the network runtime and a handle to wait for its end. Dropping the handle
// does not stop the task; it runs on, detached.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <memory>
#include <string>

#include "async/channel.h"

namespace nv::async {

class TaskHandle {
public:
    TaskHandle() = default;

    bool valid() const { return done_.valid(); }

    // Waits on the runtime until the task has ended; returns its exception when it ended abnormally.
    boost::asio::awaitable<std::exception_ptr> wait();

    static TaskHandle spawn(boost::asio::any_io_executor ex, boost::asio::awaitable<void> body);

private:
    struct Outcome {
        std::exception_ptr error;
    };
    AsyncReceiver<Outcome> done_;  // receives one outcome, then reports the end
    std::shared_ptr<std::exception_ptr> outcome_;
};

// Spawns a task whose handle is released at once.
inline void spawn_detached(boost::asio::any_io_executor ex, boost::asio::awaitable<void> body) {
    boost::asio::co_spawn(ex, std::move(body), boost::asio::detached);
}

// Text of an abnormal end.
std::string describe(const std::exception_ptr& e);

}  // namespace nv::async
