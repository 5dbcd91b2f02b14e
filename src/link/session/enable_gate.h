#pragma once
// The Link enable gate: the value the controller publishes to switch gated discovery tasks on
// and off, a read-write lock that lets the controller wait until no task still handles a
// message, and acknowledgement cells through which enabling waits until every task has
// dropped what was queued while Link was off. All users run on the "Link IO" runtime.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "async/channel.h"
#include "async/latest_cell.h"
#include "link/notify.h"
#include "link/race.h"

namespace nv::link {

enum class EnableKind : std::uint8_t { Disabled = 0, Enabling = 1, Enabled = 2 };

struct LinkEnableState {
    EnableKind kind = EnableKind::Disabled;
    std::uint64_t sequence = 0;  // of Enabling only
    bool operator==(const LinkEnableState&) const = default;
    static LinkEnableState disabled() { return {}; }
    static LinkEnableState enabling(std::uint64_t n) { return {EnableKind::Enabling, n}; }
    static LinkEnableState enabled() { return {EnableKind::Enabled, 0}; }
};

// What the watch holds: the value and whether its publisher is gone.
struct EnableWatchValue {
    LinkEnableState state;
    bool publisher_gone = false;
    bool operator==(const EnableWatchValue&) const = default;
};
using EnableWatch = async::LatestCell<EnableWatchValue>;

// One task's view of the published value, with the version it has seen.
class EnableReceiver {
public:
    EnableReceiver() = default;
    explicit EnableReceiver(std::shared_ptr<EnableWatch> watch);

    // The current value; marks its version seen.
    LinkEnableState borrow_and_update();
    bool publisher_gone() const;
    // Completes on a version not yet seen (at once when there is one); false when the publisher is gone.
    boost::asio::awaitable<bool> changed();

private:
    std::shared_ptr<EnableWatch> watch_;
    std::uint64_t seen_ = 0;
};

// A read-write lock for coroutines. A waiting writer holds new readers back.
class AsyncRwLock {
public:
    class ReadGuard {
    public:
        ReadGuard() = default;
        explicit ReadGuard(AsyncRwLock* lock) : lock_(lock) {}
        ReadGuard(ReadGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        ReadGuard& operator=(ReadGuard&& o) noexcept {
            release();
            lock_ = std::exchange(o.lock_, nullptr);
            return *this;
        }
        ~ReadGuard() { release(); }
        void release();
        bool held() const { return lock_ != nullptr; }

    private:
        AsyncRwLock* lock_ = nullptr;
    };
    class WriteGuard {
    public:
        explicit WriteGuard(AsyncRwLock* lock) : lock_(lock) {}
        WriteGuard(WriteGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        WriteGuard& operator=(WriteGuard&&) = delete;
        ~WriteGuard();

    private:
        AsyncRwLock* lock_ = nullptr;
    };

    boost::asio::awaitable<ReadGuard> read();
    boost::asio::awaitable<WriteGuard> write();
    std::size_t readers() const;

private:
    mutable std::mutex mutex_;
    std::size_t readers_ = 0;
    std::size_t writers_waiting_ = 0;
    bool writer_ = false;
    Notify changed_;
};

struct EnableGate {
    EnableGate();
    // The publisher goes with the gate: receivers see it gone.
    ~EnableGate();
    EnableGate(const EnableGate&) = delete;
    EnableGate& operator=(const EnableGate&) = delete;

    LinkEnableState current() const { return watch->read().first.state; }
    void publish(LinkEnableState state);
    // Publishes only a different value; returns whether it did.
    bool publish_if_changed(LinkEnableState state);
    EnableReceiver subscribe() const { return EnableReceiver(watch); }
    // A new acknowledgement cell that enabling will wait on while the caller holds it.
    std::shared_ptr<std::atomic<std::uint64_t>> register_ack_cell();
    // One permit: wakes the waiting enable, or lets its next wait return at once.
    void notify_ack() { (void)ack_tx.try_send(async::Unit{}); }

    std::shared_ptr<EnableWatch> watch;
    AsyncRwLock lock;
    std::atomic<std::uint64_t> sequence{0};
    std::mutex registry_mutex;
    std::vector<std::weak_ptr<std::atomic<std::uint64_t>>> ack_cells;
    core::Sender<async::Unit> ack_tx;
    async::AsyncReceiver<async::Unit> ack_rx;
};

// Publishes Enabling with a new sequence number, waits until every live task acknowledged it,
// then publishes Enabled. Nothing when the gate already stands at Enabled.
boost::asio::awaitable<void> enable_gate(EnableGate& gate);
// Publishes Disabled and returns once no task holds the read side any more.
boost::asio::awaitable<void> disable_gate(EnableGate& gate);
boost::asio::awaitable<AsyncRwLock::ReadGuard> read_processing_lock(EnableGate& gate);
// Completes once the value seen through `rx` is not Enabled, or its publisher is gone.
boost::asio::awaitable<void> wait_while_enabled(EnableReceiver& rx);

namespace detail {
boost::asio::awaitable<void> changed_into(EnableReceiver& rx, bool& out);
}  // namespace detail

template <typename T>
struct GatedEvent {
    T message;
    AsyncRwLock::ReadGuard lock;
    std::uint64_t sequence = 0;
};

// The next message a gated task may handle, with the read side held; nothing at the end (every
// sender gone, or the publisher gone while not enabled). Messages that arrive while the gate is
// not Enabled are dropped; an Enabling value is acknowledged after the queue was emptied.
template <typename T>
boost::asio::awaitable<std::optional<GatedEvent<T>>> next_gated_event(EnableGate& gate, EnableReceiver& rx,
                                                                      std::atomic<std::uint64_t>& ack,
                                                                      async::AsyncReceiver<T>& messages) {
    for (;;) {
        const LinkEnableState state = rx.borrow_and_update();
        if (state.kind == EnableKind::Enabled && !rx.publisher_gone()) {
            auto locking = read_processing_lock(gate);
            auto guard = co_await std::move(locking);
            if (gate.current().kind != EnableKind::Enabled) continue;
            const std::uint64_t sequence = gate.sequence.load();
            // A message already queued needs no race (a race's loser costs an exception).
            if (auto queued = messages.try_recv())
                co_return GatedEvent<T>{std::move(*queued), std::move(guard), sequence};
            std::optional<std::expected<T, core::RecvError>> received;
            auto leave = wait_while_enabled(rx);
            auto take = messages.recv_into(received);
            auto racing = race(std::move(leave), std::move(take));
            if (co_await std::move(racing) == 0) {
                messages.drain();
                continue;
            }
            if (!*received) co_return std::nullopt;
            co_return GatedEvent<T>{std::move(**received), std::move(guard), sequence};
        }
        messages.drain();
        if (state.kind == EnableKind::Enabling) {
            ack.store(state.sequence);
            gate.notify_ack();
        }
        std::optional<std::expected<T, core::RecvError>> received;
        bool changed = false;
        auto change = detail::changed_into(rx, changed);
        auto take = messages.recv_into(received);
        auto racing = race(std::move(change), std::move(take));
        if (co_await std::move(racing) == 0) {
            if (!changed) co_return std::nullopt;
            continue;
        }
        if (!*received) co_return std::nullopt;
    }
}

// The body of a gated task: with a gate it holds the read side for the whole run, runs `work`
// only while the gate stands at Enabled with the captured sequence number, and abandons it when
// the gate leaves Enabled. Without a gate it just runs `work`.
boost::asio::awaitable<void> spawn_gated_task(std::shared_ptr<EnableGate> gate, std::uint64_t sequence,
                                              boost::asio::awaitable<void> work);

// Starts spawn_gated_task on `ex`; nobody waits for it.
void spawn_gated(boost::asio::any_io_executor ex, std::shared_ptr<EnableGate> gate, std::uint64_t sequence,
                 boost::asio::awaitable<void> work);

}  // namespace nv::link
