#include "link/task_set.h"

#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;

namespace {

template <class Shared>
asio::awaitable<void> until_cancelled(std::shared_ptr<Shared> shared) {
    for (;;) {
        const auto seen = shared->cancel.epoch();
        if (shared->cancelled) co_return;
        auto waiting = shared->cancel.wait(seen);
        co_await std::move(waiting);
    }
}

}  // namespace

TaskSet::TaskSet(asio::any_io_executor ex) : ex_(std::move(ex)), shared_(std::make_shared<Shared>()) {
    auto [tx, rx] = async::make_async_channel<Ended>();
    shared_->ended = std::move(tx);
    ended_ = std::move(rx);
}

TaskSet::~TaskSet() { cancel_all(); }

void TaskSet::spawn(asio::awaitable<void> body) {
    const auto id = next_id_++;
    auto run = [](asio::awaitable<void> body, std::shared_ptr<Shared> shared,
                  std::uint64_t id) -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            auto cancelled = until_cancelled(shared);
            auto racing = race(std::move(body), std::move(cancelled));
            if (co_await std::move(racing) == 1) failure = std::make_exception_ptr(TaskCancelled());
        } catch (...) {
            failure = std::current_exception();
        }
        (void)shared->ended.try_send(Ended{id, failure});
    };
    tasks_.emplace(id, async::TaskHandle::spawn(ex_, run(std::move(body), shared_, id)));
}

asio::awaitable<std::exception_ptr> TaskSet::join_next() {
    auto receiving = ended_.recv();
    auto ended = co_await std::move(receiving);
    if (!ended) co_return nullptr;
    tasks_.erase(ended->id);
    co_return ended->failure;
}

void TaskSet::cancel_all() {
    shared_->cancelled = true;
    shared_->cancel.notify_waiters();
}

}  // namespace nv::link
