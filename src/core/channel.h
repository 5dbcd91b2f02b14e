#pragma once
// Multi-producer, multi-consumer channel of command values. Both ends can be copied;
// the channel is disconnected once every Sender or every Receiver is gone. A copied
// Receiver shares the one queue: each item is taken by exactly one receiver.
//
// A receiver that waits elsewhere (an Asio runtime) registers a waker: it is called after every
// push and when the channel closes, never under the channel's lock. Register first, then look
// at the queue again, and no wake-up is lost.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace nv::core {

enum class SendError { Full, Disconnected, Timeout };
enum class RecvError { Empty, Disconnected, Timeout, Stopped };

inline const char* to_text(SendError e) {
    switch (e) {
        case SendError::Full:
            return "channel is full";
        case SendError::Disconnected:
            return "channel is closed";
        case SendError::Timeout:
            return "timed out waiting for room in the channel";
    }
    return "channel error";
}

inline const char* to_text(RecvError e) {
    switch (e) {
        case RecvError::Empty:
            return "channel is empty";
        case RecvError::Disconnected:
            return "channel is closed";
        case RecvError::Timeout:
            return "timed out waiting for the channel";
        case RecvError::Stopped:
            return "stop requested";
    }
    return "channel error";
}

namespace detail {

struct WakerEntry {
    explicit WakerEntry(std::function<void()> f) : fn(std::move(f)) {}
    // Held while fn runs, so a removal waits for a call in flight; recursive so that a waker
    // may remove itself.
    std::recursive_mutex call;
    bool alive = true;  // guarded by call
    std::function<void()> fn;
};

struct WakerList {
    std::mutex mutex;
    std::vector<std::shared_ptr<WakerEntry>> entries;

    void wake_all() {
        std::vector<std::shared_ptr<WakerEntry>> copy;
        {
            std::lock_guard lock(mutex);
            if (entries.empty()) return;
            copy = entries;
        }
        for (const auto& entry : copy) {
            std::lock_guard lock(entry->call);
            if (entry->alive) entry->fn();
        }
    }
};

}  // namespace detail

// Keeps a waker registered while it lives. Once reset() or the destructor returns, the waker
// is not running and is never called again, so it may capture what its owner holds.
class WakerRegistration {
public:
    WakerRegistration() = default;
    WakerRegistration(std::shared_ptr<detail::WakerList> list, std::shared_ptr<detail::WakerEntry> entry)
        : list_(std::move(list)), entry_(std::move(entry)) {}
    WakerRegistration(WakerRegistration&& o) noexcept = default;
    WakerRegistration& operator=(WakerRegistration&& o) noexcept {
        if (this != &o) {
            reset();
            list_ = std::move(o.list_);
            entry_ = std::move(o.entry_);
        }
        return *this;
    }
    ~WakerRegistration() { reset(); }

    bool active() const { return entry_ != nullptr; }

    void reset() {
        if (!entry_) return;
        {
            std::lock_guard lock(list_->mutex);
            std::erase(list_->entries, entry_);
        }
        {
            std::lock_guard lock(entry_->call);
            entry_->alive = false;
        }
        entry_.reset();
        list_.reset();
    }

private:
    std::shared_ptr<detail::WakerList> list_;
    std::shared_ptr<detail::WakerEntry> entry_;
};

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::size_t capacity;  // 0 = unbounded
    std::size_t senders = 0;
    std::size_t receivers = 0;
    WakerList wakers;  // its own mutex; never locked together with `mutex`

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { detach(); }

    bool valid() const { return state_ != nullptr; }

    // Waits for room on a bounded channel; never waits on an unbounded one.
    std::expected<void, SendError> send(T value) { return send_until(std::move(value), std::nullopt); }

    std::expected<void, SendError> try_send(T value) {
        if (!state_) return std::unexpected(SendError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (state_->receivers == 0) return std::unexpected(SendError::Disconnected);
        if (state_->full()) return std::unexpected(SendError::Full);
        push(lock, std::move(value));
        return {};
    }

    // Both items or neither, next to each other: for pairs a receiver must never see half of.
    std::expected<void, SendError> try_send_pair(T first, T second) {
        if (!state_) return std::unexpected(SendError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (state_->receivers == 0) return std::unexpected(SendError::Disconnected);
        if (state_->capacity != 0 && state_->queue.size() + 2 > state_->capacity)
            return std::unexpected(SendError::Full);
        state_->queue.push_back(std::move(first));
        push(lock, std::move(second));
        state_->not_empty.notify_one();
        return {};
    }

    template <typename Rep, typename Period>
    std::expected<void, SendError> send_timeout(T value, std::chrono::duration<Rep, Period> timeout) {
        return send_until(std::move(value), std::chrono::steady_clock::now() + timeout);
    }

    std::expected<void, SendError> send_deadline(T value, std::chrono::steady_clock::time_point deadline) {
        return send_until(std::move(value), deadline);
    }

    bool is_disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receivers == 0;
    }

    // Lets go of the channel now, as the destructor would.
    void reset() { detach(); }

private:
    std::expected<void, SendError> send_until(T value, std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!state_) return std::unexpected(SendError::Disconnected);
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return state_->receivers == 0 || !state_->full(); };
        if (deadline) {
            if (!state_->not_full.wait_until(lock, *deadline, ready)) return std::unexpected(SendError::Timeout);
        } else {
            state_->not_full.wait(lock, ready);
        }
        if (state_->receivers == 0) return std::unexpected(SendError::Disconnected);
        push(lock, std::move(value));
        return {};
    }

    void push(std::unique_lock<std::mutex>& lock, T value) {
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        state_->wakers.wake_all();
    }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->not_empty.notify_all();
            state_->wakers.wake_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
    Receiver(const Receiver& o) : state_(o.state_) { attach(); }
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
    Receiver& operator=(Receiver o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Receiver() { detach(); }

    bool valid() const { return state_ != nullptr; }

    // Blocks until an item arrives or every sender is gone (queued items are still delivered).
    std::expected<T, RecvError> recv() { return recv_until(std::nullopt); }

    // Waits like recv(), and returns RecvError::Stopped as soon as `stop` is requested.
    std::expected<T, RecvError> recv(std::stop_token stop) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        // Registered before the lock is taken: a stop already requested runs the callback here.
        std::stop_callback wake(stop, [s = state_.get()] {
            std::lock_guard lock(s->mutex);
            s->not_empty.notify_all();
        });
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock,
                               [&] { return stop.stop_requested() || !state_->queue.empty() || state_->senders == 0; });
        if (stop.stop_requested()) return std::unexpected(RecvError::Stopped);
        if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
        return pop(lock);
    }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty())
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        return pop(lock);
    }

    template <typename Rep, typename Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

    std::expected<T, RecvError> recv_deadline(std::chrono::steady_clock::time_point deadline) {
        return recv_until(deadline);
    }

    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    bool is_disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

    // Calls `waker` after every push and when the channel closes, outside the channel's lock and
    // on the pushing or closing thread. After registering, check the queue again before waiting.
    [[nodiscard]] WakerRegistration add_waker(std::function<void()> waker) const {
        if (!state_) return {};
        auto entry = std::make_shared<detail::WakerEntry>(std::move(waker));
        {
            std::lock_guard lock(state_->wakers.mutex);
            state_->wakers.entries.push_back(entry);
        }
        // Aliasing pointer: the registration keeps the channel state alive, not the counts.
        return WakerRegistration(std::shared_ptr<detail::WakerList>(state_, &state_->wakers), std::move(entry));
    }

private:
    std::expected<T, RecvError> recv_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
        if (deadline) {
            if (!state_->not_empty.wait_until(lock, *deadline, ready)) return std::unexpected(RecvError::Timeout);
        } else {
            state_->not_empty.wait(lock, ready);
        }
        if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
        return pop(lock);
    }

    T pop(std::unique_lock<std::mutex>& lock) {
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }

    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->receivers == 0;
            // Nobody can take the queued items any more: drop them now, not when the last sender goes.
            if (last) state_->queue.clear();
        }
        if (last) {
            state_->not_full.notify_all();
            state_->wakers.wake_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
struct ChannelPair {
    Sender<T> sender;
    Receiver<T> receiver;
};

// capacity 0 = unbounded.
template <typename T>
ChannelPair<T> make_channel(std::size_t capacity = 0) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return ChannelPair<T>{Sender<T>(state), Receiver<T>(state)};
}

template <typename T>
ChannelPair<T> make_bounded_channel(std::size_t capacity) {
    return make_channel<T>(capacity == 0 ? 1 : capacity);
}

}  // namespace nv::core
