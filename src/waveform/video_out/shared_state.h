#pragma once
// What the video-out supervisor, its readers, the frame producer and the Video page share: each
// field behind its own lock (never two held at once), the ticks on a bounded channel of 8.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/guarded.h"
#include "waveform/video_out/from_helper.h"

namespace nv::waveform::video_out {

struct VideoOutConfig {
    std::string backend, device, mode;
    bool timecode = false, key = false, captions = false;
    bool operator==(const VideoOutConfig&) const = default;
};

namespace status {
struct Off {
    bool operator==(const Off&) const = default;
};
struct Starting {
    bool operator==(const Starting&) const = default;
};
struct Playing {
    Mode mode;
    bool operator==(const Playing&) const = default;
};
struct NotPlaying {
    std::string reason;
    bool operator==(const NotPlaying&) const = default;
};
struct Restarting {
    std::string reason;
    bool operator==(const Restarting&) const = default;
};
}  // namespace status

using VideoOutStatus =
    std::variant<status::Off, status::Starting, status::Playing, status::NotPlaying, status::Restarting>;

namespace command {
struct Configure {
    std::optional<VideoOutConfig> config;  // absent: no output wanted
};
struct SetCaptions {
    std::vector<std::string> lines;
};
struct ListDevices {};
struct Shutdown {};
}  // namespace command

using VideoOutCommand = std::variant<command::Configure, command::SetCaptions, command::ListDevices, command::Shutdown>;

// The output the helper reported as started.
struct PlayingOutput {
    Mode mode;
    bool bgra = false;
};

// One framed message bound for the helper's standard input.
using InputBuffer = std::vector<std::byte>;
struct TickSignal {};
inline constexpr std::size_t kTickSlots = 8;
inline constexpr std::size_t kInputQueueSlots = 3;

class VideoOutShared {
public:
    VideoOutShared();

    // Sent by the reader without waiting (a full channel drops the tick), received by the producer.
    core::Sender<TickSignal> tick_sender;
    core::Receiver<TickSignal> ticks;

    core::Guarded<VideoOutStatus> status;  // Off, the first alternative
    core::Guarded<std::vector<Device>> devices;
    core::Guarded<std::vector<BackendInfo>> backends;
    core::Guarded<std::optional<PlayingOutput>> playing;
    // The running helper's input queue, for the frame producer's frames.
    core::Guarded<std::optional<core::Sender<InputBuffer>>> helper_input;

    // Replaces the status and notifies, unless it equals the current one.
    void set_status(VideoOutStatus next);
    void notify_changed();
    // The callback runs on the thread that made the change, under its own lock: it may only post.
    void set_on_change(std::function<void()> callback);
    // A copy of the device list.
    std::vector<Device> snapshot() const { return devices.snapshot(); }

private:
    core::Guarded<std::function<void()>> on_change_;
};

}  // namespace nv::waveform::video_out
