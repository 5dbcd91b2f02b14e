#pragma once
// The "Link IO" thread of one Link instance: one single-threaded Asio runtime on which every
// Link task runs, and a one-thread pool for blocking work (the interface scan). Destroying the
// context stops the thread and waits for it, except from the thread itself: then the
// process-wide "Link thread joiner" waits for it instead.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "link/error.h"

namespace nv::link {

inline constexpr std::string_view kIoContextLog = "tempo_sync::platform::io_context";

struct Runtime {
    boost::asio::any_io_executor executor;  // the "Link IO" thread
    boost::asio::any_io_executor blocking;  // the blocking worker
};

class IoContext {
public:
    IoContext(IoContext&&) noexcept;
    IoContext& operator=(IoContext&&) = delete;
    ~IoContext();

    // Valid while the context lives.
    const Runtime& runtime() const;
    // True on the "Link IO" thread of this context.
    bool on_io_thread() const;

    struct State;

private:
    friend std::expected<IoContext, Error> create_io_context(std::function<std::optional<Error>()>);
    explicit IoContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Starts "Link IO" and returns once its runtime exists or the thread has ended. `before_runtime`
// runs on the new thread before the runtime is built; an error it returns stands for a runtime
// that cannot be built (tests use it, and an exception from it for a failed thread).
std::expected<IoContext, Error> create_io_context(std::function<std::optional<Error>()> before_runtime = {});

// Runs `fn` on the context's "Link IO" thread and waits for it; never call it on that thread.
template <typename F>
void on_io(const IoContext& context, F fn) {
    std::promise<void> done;
    boost::asio::post(context.runtime().executor, [&] {
        fn();
        done.set_value();
    });
    done.get_future().get();
}

}  // namespace nv::link
