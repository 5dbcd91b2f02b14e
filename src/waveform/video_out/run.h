#pragma once
// One run of the helper program: the process in its own group and its three workers, the input
// writer, the standard-error logger and the reader. The workers end at the end of their stream
// or when the run goes (their blocking calls end on stop), so a run never outlives its owner.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/worker.h"
#include "platform/child_process.h"
#include "waveform/video_out/shared_state.h"

namespace nv::waveform::video_out {

// What a run's reader tells the supervisor, tagged with the run, so that an earlier run's late
// event is not taken for the current one's.
// `Refused` (the helper speaks another protocol version, `reason` says which) comes before the
// run's OutputClosed.
struct HelperEvent {
    enum class Kind { DevicesListed, Refused, OutputClosed };
    std::uint64_t run = 0;
    Kind kind = Kind::OutputClosed;
    std::string reason;
};

class HelperRun {
public:
    using EventSink = std::function<void(HelperEvent)>;

    // The error is the reason shown to the user: "can't start <path>: <OS text>".
    static std::expected<std::unique_ptr<HelperRun>, std::string> start(const std::filesystem::path& program,
                                                                        std::uint64_t id,
                                                                        std::shared_ptr<VideoOutShared> shared,
                                                                        EventSink events);
    // Kills and reaps the helper if it still runs, then stops and joins the workers.
    ~HelperRun();

    std::uint64_t id() const { return id_; }
    int pid() const { return child_.pid(); }
    // The supervisor's sending end of the input queue (3 messages).
    core::Sender<InputBuffer>& input() { return input_; }

    // Ends the run in order: the input queue is released (the writer writes what is queued and
    // closes the helper's input), the helper gets `grace` to exit and is killed after it.
    void stop_in_order(std::chrono::milliseconds grace);
    // After its output closed: waits up to `grace` for the exit. Nothing when it is still running.
    std::optional<platform::ExitStatus> wait_after_output_closed(std::chrono::milliseconds grace);
    // Kills the helper's group and reaps it.
    void kill();

private:
    HelperRun() = default;
    void start_workers(core::Receiver<InputBuffer> input_rx, std::shared_ptr<VideoOutShared> shared, EventSink events);

    std::uint64_t id_ = 0;
    platform::ChildProcess child_;
    core::Sender<InputBuffer> input_;
    core::Worker writer_, logger_, reader_;
};

}  // namespace nv::waveform::video_out
