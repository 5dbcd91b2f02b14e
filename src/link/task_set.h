#pragma once
// A set of tasks on one executor, each started on a async::TaskHandle: the owner waits for the
// next one to end and learns how it ended, and cancels them all at once (also when the set goes).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>

#include "async/channel.h"
#include "async/task.h"
#include "link/notify.h"

namespace nv::link {

// How a cancelled task ends.
struct TaskCancelled : std::runtime_error {
    TaskCancelled() : std::runtime_error("task was cancelled") {}
};

class TaskSet {
public:
    explicit TaskSet(boost::asio::any_io_executor ex);
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;
    ~TaskSet();

    void spawn(boost::asio::awaitable<void> body);
    std::size_t size() const { return tasks_.size(); }
    bool empty() const { return tasks_.empty(); }

    // Waits for the next task to end (the set must not be empty); nullptr for a normal end,
    // else its failure (TaskCancelled when it was cancelled).
    boost::asio::awaitable<std::exception_ptr> join_next();

    // Cancels every task at its current wait; they end (and are reported) soon after.
    void cancel_all();

private:
    struct Ended {
        std::uint64_t id;
        std::exception_ptr failure;
    };
    struct Shared {
        Notify cancel;
        bool cancelled = false;
        core::Sender<Ended> ended;
    };
    boost::asio::any_io_executor ex_;
    std::shared_ptr<Shared> shared_;
    async::AsyncReceiver<Ended> ended_;
    std::map<std::uint64_t, async::TaskHandle> tasks_;
    std::uint64_t next_id_ = 0;
};

}  // namespace nv::link
