#pragma once
// The process's video-out service: the shared state and the command channel of the "video-out"
// supervisor thread. Held by the program from before the first Apply; its end shuts the helper
// down in order and joins the supervisor.
#include <expected>
#include <memory>

#include "core/channel.h"
#include "core/error.h"
#include "core/worker.h"
#include "waveform/video_out/helper_path.h"
#include "waveform/video_out/shared_state.h"
#include "waveform/video_out/supervisor.h"

namespace nv::waveform::video_out {

class VideoOut {
public:
    // Without a locate function the helper is found through NEMBRA_VIDEO_OUT_HELPER or beside the
    // executable.
    static std::expected<VideoOut, core::Error> start(SupervisorOptions options = {});

    VideoOut(VideoOut&&) noexcept = default;
    VideoOut& operator=(VideoOut&&) noexcept = default;
    ~VideoOut();

    // Queued without waiting; false once the supervisor has ended.
    bool send_command(VideoOutCommand command);
    const std::shared_ptr<VideoOutShared>& shared() const { return shared_; }

    // Sends Shutdown and waits for the supervisor to stop the helper and end.
    void shutdown();

private:
    VideoOut() = default;

    std::shared_ptr<VideoOutShared> shared_;
    core::Sender<SupervisorInput> commands_;
    core::Worker supervisor_;
};

// The command that an Apply sends: a config when the output is enabled and both a device and a
// mode are chosen, else none.
command::Configure configure_command(bool enabled, const VideoOutConfig& config);

}  // namespace nv::waveform::video_out
