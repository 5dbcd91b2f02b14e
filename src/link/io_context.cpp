#include "link/io_context.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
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

struct IoContext::State {
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<IoRuntime> io;  // set once the runtime exists
        std::atomic<bool> failed{false};
        std::thread::id thread_id;
    };
    Runtime runtime;
    std::shared_ptr<Shared> shared;
    core::Sender<LinkThread> join_service;
    std::optional<core::Worker> thread;
};

IoContext::IoContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
IoContext::IoContext(IoContext&&) noexcept = default;

const Runtime& IoContext::runtime() const { return state_->runtime; }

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
                    blocking.join();
                    io->drop_tasks();
                    return;
                }
                startup.reset();
                try {
                    io->run();
                } catch (...) {
                    shared->failed = true;
                }
                blocking.stop();
                blocking.join();
                io->drop_tasks();
            } catch (...) {
                shared->failed = true;
                if (io) io->drop_tasks();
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
