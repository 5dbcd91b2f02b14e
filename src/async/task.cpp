#include "async/task.h"

#include <stdexcept>

namespace nv::async {

TaskHandle TaskHandle::spawn(boost::asio::any_io_executor ex, boost::asio::awaitable<void> body) {
    auto [tx, rx] = make_async_channel<Outcome>();
    TaskHandle h;
    h.done_ = std::move(rx);
    h.outcome_ = std::make_shared<std::exception_ptr>();
    boost::asio::co_spawn(ex, std::move(body), [tx = std::move(tx)](std::exception_ptr e) mutable {
        (void)tx.try_send(Outcome{e});
        tx.reset();
    });
    return h;
}

boost::asio::awaitable<std::exception_ptr> TaskHandle::wait() {
    if (!done_.valid()) co_return nullptr;
    auto r = co_await done_.recv();
    if (r) *outcome_ = r->error;
    // Later waits see the channel closed and report the first outcome.
    co_return *outcome_;
}

std::string describe(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace nv::async
