#pragma once
// The "yrp-local" thread: finds a local sender's region, attaches, announces the "Local" source,
// reads until the region is retired or quiet, and looks again, for the life of the program.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "local_yrp/reader_loop.h"

namespace nv::local_yrp {

inline constexpr std::string_view kThreadLog = "NembraViewer3::local_yrp";

struct LocalYrpOptions {
    std::string region_name = "default";
    std::chrono::milliseconds retry_delay{2000};
    ReaderOptions reader;
};

// Shared by the thread and its owner: a flag the reader loop polls and a sleep that ends early
// when the flag is set.
class StopSignal {
public:
    void request();
    bool requested() const { return flag_.load(); }
    const std::atomic<bool>& flag() const { return flag_; }
    // Sleeps for `d`; true when stopping was asked for meanwhile.
    bool sleep_for(std::chrono::milliseconds d);

private:
    std::atomic<bool> flag_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Runs until the event channel is closed or `stop` is requested.
void local_yrp_attach(EventSender events, const LocalYrpOptions& options, StopSignal& stop);

// Owns the running thread; stopping (or destroying) it ends the thread within one pass and
// joins it, so shutdown never leaves it behind.
class LocalYrpThread {
public:
    LocalYrpThread() = default;
    LocalYrpThread(std::shared_ptr<StopSignal> stop, std::thread thread);
    ~LocalYrpThread();
    LocalYrpThread(LocalYrpThread&&) noexcept = default;
    LocalYrpThread& operator=(LocalYrpThread&& other) noexcept;
    bool running() const { return thread_.joinable(); }
    void stop();

private:
    std::shared_ptr<StopSignal> stop_;
    std::thread thread_;
};

// Starts the thread; when it cannot be created, logs "Local YRP: couldn't start the reader
// thread: ..." and returns an empty handle (the program carries on without the local road).
LocalYrpThread start_local_yrp(EventSender events, LocalYrpOptions options = {});

}  // namespace nv::local_yrp
