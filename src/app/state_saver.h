#pragma once
// The one saver of state.json. A few times a second it makes the file's text from the state record
// and writes it when that differs from what the file holds, so that every change reaches the disk
// within about a second whoever made it (a pick, a swap, the mixer, the chat name, the window
// record). Its end looks once more.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shared_records.h"
#include "core/error.h"
#include "core/worker.h"

namespace nv::app {

inline constexpr std::chrono::milliseconds kStateLookPeriod{250};
// After a failed write the same text is tried again this much later (a new change tries at once).
inline constexpr std::chrono::seconds kStateRetryPeriod{5};

// What one look does; the thread's loop, apart for tests.
class StateLook {
public:
    // `written`: the text the file holds now (what start-up read, made again).
    StateLook(std::shared_ptr<SharedState> state, std::filesystem::path path, std::string written);
    // Writes the state when its text changed since the last write, or when a failed write's retry
    // is due at `now`; true when it wrote.
    bool look(std::chrono::steady_clock::time_point now);

private:
    std::shared_ptr<SharedState> state_;
    std::filesystem::path path_;
    std::string written_;
    std::string failed_;
    std::chrono::steady_clock::time_point retry_at_{};
};

class StateSaver {
public:
    // The file is taken to hold the state as it is now.
    static std::expected<StateSaver, core::Error> start(std::shared_ptr<SharedState> state, std::filesystem::path path,
                                                        std::chrono::milliseconds period = kStateLookPeriod);

    // Ends the thread without its last look: the exit saves write the file next, in their order.
    void stop_before_exit_saves();

private:
    StateSaver(core::Worker worker, std::shared_ptr<std::atomic<bool>> last_look)
        : worker_(std::move(worker)), last_look_(std::move(last_look)) {}
    core::Worker worker_;
    std::shared_ptr<std::atomic<bool>> last_look_;
};

}  // namespace nv::app
