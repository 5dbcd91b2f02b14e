#include "waveform/video_out/video_out.h"

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace nv::waveform::video_out {

std::expected<VideoOut, core::Error> VideoOut::start(SupervisorOptions options) {
    if (!options.locate_helper)
        options.locate_helper = [] {
            return locate_helper([](const char* name) { return std::getenv(name); }, platform::executable_dir());
        };
    VideoOut out;
    out.shared_ = std::make_shared<VideoOutShared>();
    auto [tx, rx] = core::make_channel<SupervisorInput>();
    out.commands_ = tx;
    try {
        out.supervisor_ =
            core::Worker("video-out", [shared = out.shared_, inbox = std::move(rx), events = std::move(tx),
                                       options = std::move(options)](std::stop_token stop) mutable {
                run_supervisor(std::move(shared), std::move(inbox), std::move(events), std::move(options), stop);
            });
    } catch (const std::system_error& e) {
        return std::unexpected(core::Error{std::string("can't start the video-out thread: ") + e.what()});
    }
    return out;
}

VideoOut::~VideoOut() { shutdown(); }

bool VideoOut::send_command(VideoOutCommand command) {
    return commands_.send(SupervisorInput(std::move(command))).has_value();
}

void VideoOut::shutdown() {
    if (!supervisor_.joinable()) return;
    (void)commands_.send(SupervisorInput(VideoOutCommand(command::Shutdown{})));
    supervisor_.join();
}

command::Configure configure_command(bool enabled, const VideoOutConfig& config) {
    if (enabled && !config.device.empty() && !config.mode.empty()) return command::Configure{config};
    return command::Configure{std::nullopt};
}

}  // namespace nv::waveform::video_out
