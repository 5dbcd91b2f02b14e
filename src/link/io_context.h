#pragma once
// The "Link IO" thread of one Link instance: one single-threaded Asio runtime on which every
// Link task runs, and a one-thread pool for blocking work (the interface scan). Destroying the
// context stops the thread and waits for it, except from the thread itself: then the
// process-wide "Link thread joiner" waits for it instead.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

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
    // Keeps the runtime itself (not its thread) for objects made on it that may outlive the context.
    std::shared_ptr<const void> runtime_keeper() const;

    struct State;

private:
    friend std::expected<IoContext, Error> create_io_context(std::function<std::optional<Error>()>);
    friend bool post_to_io(const IoContext&, std::function<void()>);
    friend void on_io(const IoContext&, std::function<void()>);
    friend void await_on_io(const IoContext&, boost::asio::awaitable<void>);
    explicit IoContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Starts "Link IO" and returns once its runtime exists or the thread has ended. `before_runtime`
// runs on the new thread before the runtime is built; an error it returns stands for a runtime
// that cannot be built (tests use it, and an exception from it for a failed thread).
std::expected<IoContext, Error> create_io_context(std::function<std::optional<Error>()> before_runtime = {});

// What on_io and await_on_io throw when "Link IO" has ended (a failure outside any task, or the
// context going) before the work was done. By then nothing runs there any more.
struct IoEnded : std::runtime_error {
    IoEnded() : std::runtime_error("the Link IO runtime has ended") {}
};

// Queues `fn` on "Link IO"; false (and `fn` dropped) once its runtime has ended.
bool post_to_io(const IoContext& context, std::function<void()> fn);
// Runs `fn` on the context's "Link IO" thread and waits for it; never call it on that thread.
// Throws what `fn` throws, or IoEnded.
void on_io(const IoContext& context, std::function<void()> fn);
// Runs `work` on "Link IO" to its end and waits for it, with the failures of on_io.
void await_on_io(const IoContext& context, boost::asio::awaitable<void> work);

}  // namespace nv::link
