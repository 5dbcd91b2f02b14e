#pragma once
// The body of the "video-out" thread: the only code that starts, talks to and stops the helper.
// It turns commands into helper runs and control messages, follows each run through its reader's
// events, restarts a helper that ended unexpectedly after 1, 2, 4, 8, 10, 10... seconds (from 1
// again after a run that lasted over a minute), and kills a helper that stopped answering. A
// helper of another protocol version is stopped and not restarted until the next command.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/clock.h"
#include "waveform/video_out/run.h"
#include "waveform/video_out/shared_state.h"

namespace nv::waveform::video_out {

// Commands and the runs' events arrive on one channel, so one wait serves both.
using SupervisorInput = std::variant<VideoOutCommand, HelperEvent>;

struct SupervisorOptions {
    // Drives the back-off and a run's age; waits for a process to end are real time.
    const core::Clock* clock = &core::system_clock();
    std::function<std::expected<std::filesystem::path, std::string>()> locate_helper;
    std::chrono::milliseconds exit_grace{3000};  // after the input closes
    std::chrono::milliseconds gone_grace{1000};  // after the output closes
    std::chrono::milliseconds send_wait{1000};   // for room in a full input queue
    std::chrono::seconds long_run{60};           // a run longer than this resets the back-off
};

// Returns on Shutdown or when `stop` is requested, after stopping a running helper in order.
// `events` is a sender of the same channel as `inbox`, handed to each run's reader.
void run_supervisor(std::shared_ptr<VideoOutShared> shared, core::Receiver<SupervisorInput> inbox,
                    core::Sender<SupervisorInput> events, SupervisorOptions options, std::stop_token stop);

// The end-of-run reason: "the output helper exited", "the output helper stopped unexpectedly
// (exit code: N)" or "(signal: N)", "the output helper stopped answering" when it still runs.
std::string end_reason(const std::optional<platform::ExitStatus>& status);

}  // namespace nv::waveform::video_out
