#pragma once
// An immutable value that hot readers load without locking and a writer replaces as a whole.
// A loaded value stays valid for as long as the reader holds it, whatever is stored meanwhile.
#include <atomic>
#include <concepts>
#include <memory>
#include <mutex>
#include <utility>

namespace nv::core {

template <typename T>
class Snapshot {
public:
    Snapshot() requires std::default_initializable<T> : value_(std::make_shared<const T>()) {}
    explicit Snapshot(T value) : value_(std::make_shared<const T>(std::move(value))) {}

    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    std::shared_ptr<const T> load() const {
#if defined(__SANITIZE_THREAD__)
        std::lock_guard lock(mutex_);
        return value_;
#else
        return value_.load(std::memory_order_acquire);
#endif
    }

    void store(T value) { store(std::make_shared<const T>(std::move(value))); }

    void store(std::shared_ptr<const T> value) {
#if defined(__SANITIZE_THREAD__)
        std::lock_guard lock(mutex_);
        value_.swap(value);
#else
        value_.store(std::move(value), std::memory_order_release);
#endif
    }

private:
#if defined(__SANITIZE_THREAD__)
    // libstdc++ 12's atomic<shared_ptr>::load releases its internal lock bit with relaxed order,
    // which TSan reports as a race on every store; a mutex keeps sanitizer runs meaningful.
    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
#else
    std::atomic<std::shared_ptr<const T> > value_;
#endif
};

}  // namespace nv::core
