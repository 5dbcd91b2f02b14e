#pragma once
// The reader of one helper run: framed messages from the helper's standard output become
// changes of the shared state and log lines.
#include <functional>
#include <string>

#include "waveform/video_out/framing.h"
#include "waveform/video_out/from_helper.h"
#include "waveform/video_out/shared_state.h"

namespace nv::waveform::video_out {

inline constexpr std::string_view kLogTarget = "NembraViewer3::video_out";

// Stores one message; `devices_listed` is called after a device list was stored.
void handle_from_helper(VideoOutShared& shared, FromHelper message, const std::function<void()>& devices_listed);

// Reads and handles messages until the stream ends, a read fails, a length is over the limit, a
// frame is invalid or a tag unknown; returns that reason (not logged). Unreadable JSON is warned
// and skipped. Frames from the helper are checked and discarded.
std::string read_helper_output(MessageReader& reader, VideoOutShared& shared,
                               const std::function<void()>& devices_listed);

}  // namespace nv::waveform::video_out
