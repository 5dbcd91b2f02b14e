#pragma once
// The daily log file's writer: callers format their line and hand it to a bounded lock-free
// queue; one thread appends the lines to <logs>/nembra.log.YYYY-MM-DD (UTC date). A full queue
// drops the new line, so a slow or stuck disk never stalls an audio, network or UI thread.
// A day's file past its cap takes only WARN and above, past a second cap only one WARN or ERROR
// a minute from each place in the code, and only the newest daily files are kept: whatever the
// network sends, the log cannot fill the disk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/worker.h"

namespace nv::app {

struct LogWriterOptions {
    std::size_t capacity = 128'000;            // pending lines
    std::size_t capacity_bytes = 32 << 20;     // pending line bytes: long lines must not fill memory either
    const core::Clock* clock = nullptr;        // stamps lines and picks the day's file; default: system clock
    std::uint64_t daily_cap_bytes = 50 << 20;  // past this, one line says so and INFO and below are dropped
    // Past this, one line says so and WARN and ERROR keep one line a minute per place (with the
    // count of those held back).
    std::uint64_t daily_hard_cap_bytes = 100 << 20;
    std::size_t kept_files = 30;  // daily files kept in the folder; older ones are removed
    // Lines from real-time threads waiting at once, in slots made at start; more are dropped.
    std::size_t real_time_capacity = 128;
    // Sees each real-time thread's line on the writer thread, as the event it stands for (the
    // crash reports' look at it: that thread itself may not allocate).
    std::function<void(const log::Event&)> real_time_forward;
};

class LogWriter final : public log::Sink {
public:
    // Creates the folder and opens today's file; starts the writer thread.
    static std::expected<std::shared_ptr<LogWriter>, core::Error> start(const std::filesystem::path& folder,
                                                                        LogWriterOptions options = {});
    ~LogWriter() override;
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Formats on the calling thread and queues the line; never waits and never does I/O.
    void write(log::Event event) override;
    // On a real-time thread: copies the record into a slot made at start and wakes the writer
    // through an eventfd; never allocates, waits or takes a lock. A full queue drops the line.
    void write_real_time(log::Record& record) override;

    // Asks the thread to write out what is queued and waits at most 1 s for it; a writer that
    // does not finish in time drops the rest after its current write. Joins the thread and frees
    // the queue: lines written afterwards are dropped. Idempotent.
    void stop();

    std::uint64_t dropped() const;  // lines lost to a full queue (lines or bytes)
    std::size_t pending() const;
    std::size_t pending_bytes() const;
    // Writes to the file that failed (a full disk, say); the first is also reported on stderr.
    std::uint64_t write_failures() const;

    // Test hook: while stalled the writer thread takes nothing from the queue.
    void stall_for_test(bool stalled);

    struct State;

private:
    explicit LogWriter(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    core::Worker worker_;
    bool stopped_ = false;
};

}  // namespace nv::app
