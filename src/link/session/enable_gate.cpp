#include "link/session/enable_gate.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace nv::link {

namespace asio = boost::asio;

EnableReceiver::EnableReceiver(std::shared_ptr<EnableWatch> watch) : watch_(std::move(watch)) {}

LinkEnableState EnableReceiver::borrow_and_update() {
    const auto current = watch_->read();
    seen_ = current.second;
    return current.first.state;
}

bool EnableReceiver::publisher_gone() const { return watch_->read().first.publisher_gone; }

asio::awaitable<bool> EnableReceiver::changed() {
    const auto current = watch_->read();
    if (current.second == seen_) {
        if (current.first.publisher_gone) co_return false;
        auto waiting = watch_->wait_changed(seen_);
        co_await std::move(waiting);
    }
    co_return !watch_->read().first.publisher_gone;
}

asio::awaitable<void> detail::changed_into(EnableReceiver& rx, bool& out) {
    auto waiting = rx.changed();
    out = co_await std::move(waiting);
}

void AsyncRwLock::ReadGuard::release() {
    if (!lock_) return;
    {
        std::lock_guard l(lock_->mutex_);
        --lock_->readers_;
    }
    lock_->changed_.notify_waiters();
    lock_ = nullptr;
}

AsyncRwLock::WriteGuard::~WriteGuard() {
    if (!lock_) return;
    {
        std::lock_guard l(lock_->mutex_);
        lock_->writer_ = false;
    }
    lock_->changed_.notify_waiters();
}

asio::awaitable<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
    for (;;) {
        const auto seen = changed_.epoch();
        {
            std::lock_guard l(mutex_);
            if (!writer_ && writers_waiting_ == 0) {
                ++readers_;
                co_return ReadGuard(this);
            }
        }
        auto waiting = changed_.wait(seen);
        co_await std::move(waiting);
    }
}

asio::awaitable<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
    {
        std::lock_guard l(mutex_);
        ++writers_waiting_;
    }
    // A cancelled wait must not keep readers out.
    struct Waiting {
        AsyncRwLock* lock;
        ~Waiting() {
            {
                std::lock_guard l(lock->mutex_);
                --lock->writers_waiting_;
            }
            lock->changed_.notify_waiters();
        }
    } waiting{this};
    for (;;) {
        const auto seen = changed_.epoch();
        {
            std::lock_guard l(mutex_);
            if (!writer_ && readers_ == 0) {
                writer_ = true;
                co_return WriteGuard(this);
            }
        }
        auto waiting = changed_.wait(seen);
        co_await std::move(waiting);
    }
}

std::size_t AsyncRwLock::readers() const {
    std::lock_guard l(mutex_);
    return readers_;
}

EnableGate::EnableGate() : watch(std::make_shared<EnableWatch>()) {
    auto [tx, rx] = async::make_async_channel<async::Unit>(1);
    ack_tx = std::move(tx);
    ack_rx = std::move(rx);
}

EnableGate::~EnableGate() { watch->replace(EnableWatchValue{current(), true}); }

void EnableGate::publish(LinkEnableState state) { watch->replace(EnableWatchValue{state, false}); }

bool EnableGate::publish_if_changed(LinkEnableState state) {
    if (current() == state) return false;
    publish(state);
    return true;
}

std::shared_ptr<std::atomic<std::uint64_t>> EnableGate::register_ack_cell() {
    auto cell = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::lock_guard l(registry_mutex);
    ack_cells.push_back(cell);
    return cell;
}

asio::awaitable<void> enable_gate(EnableGate& gate) {
    if (gate.current().kind == EnableKind::Enabled) co_return;
    const std::uint64_t n = ++gate.sequence;
    gate.publish(LinkEnableState::enabling(n));
    for (;;) {
        bool all = true;
        {
            std::lock_guard l(gate.registry_mutex);
            std::erase_if(gate.ack_cells, [](const auto& weak) { return weak.expired(); });
            for (const auto& weak : gate.ack_cells)
                if (auto cell = weak.lock(); cell && cell->load() < n) all = false;
        }
        if (all) break;
        auto acknowledged = gate.ack_rx.recv();
        (void)co_await std::move(acknowledged);
    }
    gate.publish(LinkEnableState::enabled());
}

asio::awaitable<void> disable_gate(EnableGate& gate) {
    gate.publish_if_changed(LinkEnableState::disabled());
    auto writing = gate.lock.write();
    auto guard = co_await std::move(writing);
}

asio::awaitable<AsyncRwLock::ReadGuard> read_processing_lock(EnableGate& gate) {
    auto reading = gate.lock.read();
    co_return co_await std::move(reading);
}

asio::awaitable<void> wait_while_enabled(EnableReceiver& rx) {
    for (;;) {
        if (rx.borrow_and_update().kind != EnableKind::Enabled || rx.publisher_gone()) co_return;
        auto waiting = rx.changed();
        if (!co_await std::move(waiting)) co_return;
    }
}

asio::awaitable<void> spawn_gated_task(std::shared_ptr<EnableGate> gate, std::uint64_t sequence,
                                       asio::awaitable<void> work) {
    if (!gate) {
        co_await std::move(work);
        co_return;
    }
    EnableReceiver rx = gate->subscribe();
    auto locking = read_processing_lock(*gate);
    auto guard = co_await std::move(locking);
    if (gate->current().kind != EnableKind::Enabled || gate->sequence.load() != sequence) co_return;
    auto leave = wait_while_enabled(rx);
    auto racing = race(std::move(leave), std::move(work));
    (void)co_await std::move(racing);
}

void spawn_gated(asio::any_io_executor ex, std::shared_ptr<EnableGate> gate, std::uint64_t sequence,
                 asio::awaitable<void> work) {
    asio::co_spawn(ex, spawn_gated_task(std::move(gate), sequence, std::move(work)), asio::detached);
}

}  // namespace nv::link
