#include "link/io_context.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <variant>

#include "core/channel.h"
#include "core/log.h"
#include "core/worker.h"

namespace nv::link {

namespace asio = boost::asio;

namespace {

// An io_context whose queued tasks can be dropped while it still exists.
class IoRuntime : public asio::io_context {
public:
    void drop_tasks() { shutdown(); }
};

// A "Link IO" thread on its way to be joined, with whether it ended by an unhandled failure.
struct LinkThread {
    core::Worker worker;
    std::shared_ptr<std::atomic<bool>> failed;
};

struct JoinService {
    core::Sender<LinkThread> sender;
    core::Worker joiner;
};

// Lives for the whole process (never destroyed, so nothing joins at exit).
std::mutex g_join_mutex;
JoinService* g_join_service = nullptr;

void run_join_service(core::Receiver<LinkThread> threads) {
    for (;;) {
        auto next = threads.recv();
        if (!next) return;
        next->worker.join();
        if (next->failed->load()) log::error(kIoContextLog, "Link IO thread panicked during reentrant shutdown");
    }
}

std::expected<core::Sender<LinkThread>, Error> join_service_sender() {
    std::lock_guard lock(g_join_mutex);
    if (g_join_service == nullptr) {
        auto [tx, rx] = core::make_channel<LinkThread>();
        try {
            core::Worker joiner("Link thread joiner",
                                [rx = std::move(rx)](std::stop_token) mutable { run_join_service(std::move(rx)); });
            g_join_service = new JoinService{std::move(tx), std::move(joiner)};
        } catch (const std::system_error& e) {
            return std::unexpected(os_error(e.code().value()));
        }
    }
    return g_join_service->sender;
}

using Startup = std::variant<Runtime, Error>;

}  // namespace

// One caller waiting for work on "Link IO": settled once, by the work or by the runtime's end.
struct Handover {
    std::promise<void> promise;
    std::atomic<bool> settled{false};
    void settle(std::exception_ptr failure) {
        if (settled.exchange(true)) return;
        if (failure)
            promise.set_exception(failure);
        else
            promise.set_value();
    }
};

struct IoContext::State {
    struct Shared {
        // Running: work is queued. Ending: the thread is dropping what is queued; new hand-overs
        // wait for that. Drained: nothing will run there again.
        enum class Phase { Running, Ending, Drained };
        std::mutex mutex;
        std::shared_ptr<IoRuntime> io;  // set once the runtime exists
        Phase phase = Phase::Running;
        std::set<std::shared_ptr<Handover>> waiting;
        std::atomic<bool> failed{false};
        std::thread::id thread_id;

        // No new work from here on.
        void begin_end() {
            std::lock_guard lock(mutex);
            phase = Phase::Ending;
        }
        // After the queued work was dropped: every caller still waiting learns that it never ran.
        void drained() {
            std::set<std::shared_ptr<Handover>> left;
            {
                std::lock_guard lock(mutex);
                phase = Phase::Drained;
                left.swap(waiting);
            }
            for (const auto& h : left) h->settle(std::make_exception_ptr(IoEnded()));
        }
        void finish(const std::shared_ptr<Handover>& h, std::exception_ptr failure) {
            {
                std::lock_guard lock(mutex);
                waiting.erase(h);
            }
            h->settle(std::move(failure));
        }
    };
    Runtime runtime;
    std::shared_ptr<Shared> shared;
    core::Sender<LinkThread> join_service;
    std::optional<core::Worker> thread;
};

namespace {

using Shared = IoContext::State::Shared;

// Queues `start` (given the hand-over) unless the runtime has ended, and waits for the outcome.
void hand_over(Shared& shared, const Runtime& runtime,
               const std::function<void(std::shared_ptr<Handover>)>& start) {
    auto h = std::make_shared<Handover>();
    auto outcome = h->promise.get_future();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.phase == Shared::Phase::Drained) throw IoEnded();
        shared.waiting.insert(h);
        if (shared.phase == Shared::Phase::Running) asio::post(runtime.executor, [start, h] { start(h); });
    }
    outcome.get();
}

}  // namespace

bool post_to_io(const IoContext& context, std::function<void()> fn) {
    auto& shared = *context.state_->shared;
    std::lock_guard lock(shared.mutex);
    if (shared.phase != Shared::Phase::Running) return false;
    asio::post(context.runtime().executor, std::move(fn));
    return true;
}

void on_io(const IoContext& context, std::function<void()> fn) {
    auto shared = context.state_->shared;
    hand_over(*shared, context.runtime(), [shared, fn = std::move(fn)](std::shared_ptr<Handover> h) {
        std::exception_ptr failure;
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
        shared->finish(h, failure);
    });
}

void await_on_io(const IoContext& context, asio::awaitable<void> work) {
    auto shared = context.state_->shared;
    // The task starts when the hand-over runs; until then it is only held here.
    auto task = std::make_shared<std::optional<asio::awaitable<void>>>(std::move(work));
    const auto executor = context.runtime().executor;
    hand_over(*shared, context.runtime(), [shared, task, executor](std::shared_ptr<Handover> h) {
        asio::co_spawn(executor, std::move(**task),
                       [shared, h](std::exception_ptr failure) { shared->finish(h, std::move(failure)); });
        task->reset();
    });
}

IoContext::IoContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
IoContext::IoContext(IoContext&&) noexcept = default;

const Runtime& IoContext::runtime() const { return state_->runtime; }

std::shared_ptr<const void> IoContext::runtime_keeper() const {
    std::lock_guard lock(state_->shared->mutex);
    return state_->shared->io;
}

bool IoContext::on_io_thread() const { return state_ && std::this_thread::get_id() == state_->shared->thread_id; }

IoContext::~IoContext() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->shared->mutex);
        if (state_->shared->io) state_->shared->io->stop();
    }
    if (!state_->thread) return;
    LinkThread link_thread{std::move(*state_->thread),
                           std::shared_ptr<std::atomic<bool>>(state_->shared, &state_->shared->failed)};
    state_->thread.reset();
    if (on_io_thread()) {
        // This thread cannot wait for itself: the joiner does.
        if (auto sent = state_->join_service.send(std::move(link_thread)); !sent) {
            log::warn(kIoContextLog, "Link join service disconnected; detaching the IO thread");
        }
        return;
    }
    link_thread.worker.join();
    if (link_thread.failed->load()) log::error(kIoContextLog, "Link IO thread panicked during shutdown");
}

std::expected<IoContext, Error> create_io_context(std::function<std::optional<Error>()> before_runtime) {
    auto join_sender = join_service_sender();
    if (!join_sender) return std::unexpected(join_sender.error());

    auto [startup_tx, startup_rx] = core::make_channel<Startup>(1);
    auto shared = std::make_shared<IoContext::State::Shared>();
    std::optional<core::Worker> worker;
    try {
        worker.emplace("Link IO", [startup = std::move(startup_tx), shared,
                                   before_runtime = std::move(before_runtime)](std::stop_token) mutable {
            shared->thread_id = std::this_thread::get_id();
            std::shared_ptr<IoRuntime> io;
            try {
                if (before_runtime) {
                    if (auto error = before_runtime()) {
                        (void)startup.try_send(std::move(*error));
                        return;
                    }
                }
                io = std::make_shared<IoRuntime>();
                asio::thread_pool blocking(1);
                auto work = asio::make_work_guard(*io);
                {
                    std::lock_guard lock(shared->mutex);
                    shared->io = io;
                }
                if (!startup.try_send(Runtime{io->get_executor(), blocking.get_executor()})) {
                    shared->begin_end();
                    blocking.join();
                    io->drop_tasks();
                    shared->drained();
                    return;
                }
                startup.reset();
                try {
                    io->run();
                } catch (...) {
                    shared->failed = true;
                }
                shared->begin_end();
                blocking.stop();
                blocking.join();
                io->drop_tasks();
                shared->drained();
            } catch (...) {
                shared->failed = true;
                shared->begin_end();
                if (io) io->drop_tasks();
                shared->drained();
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(os_error(e.code().value()));
    }

    auto message = startup_rx.recv();
    if (message && std::holds_alternative<Runtime>(*message)) {
        auto state = std::make_unique<IoContext::State>();
        state->runtime = std::get<Runtime>(*message);
        state->shared = std::move(shared);
        state->join_service = std::move(*join_sender);
        state->thread = std::move(worker);
        return IoContext(std::move(state));
    }
    worker->join();
    if (shared->failed.load()) return std::unexpected(make_error(ErrorKind::Other, "Link IO startup panicked"));
    if (message) return std::unexpected(std::get<Error>(*message));
    return std::unexpected(make_error(ErrorKind::Other, "Link IO startup channel closed"));
}

}  // namespace nv::link
