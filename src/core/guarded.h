#pragma once
// A value together with the mutex that guards it, so it cannot be reached without the lock.
// Editors take the exclusive lock; readers share it.
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace nv::core {

template <typename T>
class Guarded {
public:
    // The value behind an exclusive lock, held as long as this object lives.
    class Locked {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Guarded;
        Locked(std::shared_mutex& m, T& v) : lock_(m), value_(&v) {}
        std::unique_lock<std::shared_mutex> lock_;
        T* value_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs fn(T&) under the exclusive lock and returns its result.
    template <typename F>
    decltype(auto) with(F&& fn) {
        std::unique_lock lock(mutex_);
        return std::forward<F>(fn)(value_);
    }

    // Runs fn(const T&) under the shared lock and returns its result.
    template <typename F>
    decltype(auto) read(F&& fn) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(fn)(std::as_const(value_));
    }

    Locked lock() { return Locked(mutex_, value_); }

    T snapshot() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::shared_mutex mutex_;
    T value_{};
};

}  // namespace nv::core
