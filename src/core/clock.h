#pragma once
// Injectable time source: production code takes a Clock& so tests can drive time.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace nv::core {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::system_clock::time_point system_now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }
};

// Shared process-wide real clock.
const Clock& system_clock();

// A clock that only moves when a test says so.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{})
        : steady_ns_(0), wall_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count()) {}

    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steady_ns_.load()));
    }
    std::chrono::system_clock::time_point system_now() const override {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(wall_ns_.load())));
    }
    void advance(std::chrono::nanoseconds d) {
        steady_ns_ += d.count();
        wall_ns_ += d.count();
    }
    void set_system(std::chrono::system_clock::time_point t) {
        wall_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }

private:
    std::atomic<std::int64_t> steady_ns_;
    std::atomic<std::int64_t> wall_ns_;
};

}  // namespace nv::core
