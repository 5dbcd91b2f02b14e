#pragma once
// Every thread of the program is a Worker: named (visible in debuggers and `top -H`), fed a
// stop_token, and stopped and joined when its owner goes.
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace nv::core {

class Worker {
public:
    using Body = std::move_only_function<void(std::stop_token)>;

    Worker() = default;
    // Starts the thread at once; the OS sees the first 15 bytes of the name.
    Worker(std::string name, Body body);
    Worker(Worker&&) noexcept = default;
    // Stops and joins the thread this worker held before taking the other's.
    Worker& operator=(Worker&&) noexcept = default;
    ~Worker() = default;  // std::jthread requests stop and joins

    const std::string& name() const { return name_; }
    bool joinable() const { return thread_.joinable(); }
    void request_stop() { thread_.request_stop(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // Lets a thread that did not end in time run on unowned; nothing joins it afterwards.
    void detach() {
        if (thread_.joinable()) thread_.detach();
    }

private:
    std::string name_;
    std::jthread thread_;
};

// Names the calling thread (truncated to the 15 bytes the OS keeps).
void set_current_thread_name(const std::string& name);

// Sleeps until the deadline; returns false at once when stop is requested.
bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

template <typename Rep, typename Period>
bool sleep_for(std::stop_token stop, std::chrono::duration<Rep, Period> duration) {
    return sleep_until(std::move(stop), std::chrono::steady_clock::now() +
                                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration));
}

}  // namespace nv::core
