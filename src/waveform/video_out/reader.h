#pragma once
// The reader of one helper run: framed messages from the helper's standard output become
// changes of the shared state and log lines.
#include <cstdint>
#include <functional>
#include <string>

#include "waveform/video_out/framing.h"
#include "waveform/video_out/from_helper.h"
#include "waveform/video_out/shared_state.h"

namespace nv::waveform::video_out {

inline constexpr std::string_view kLogTarget = "NembraViewer3::video_out";

// Lines that the helper can repeat at will (its "error" messages, its unreadable ones, its
// standard error) are logged at most this many a second; the rest are counted and the count is
// noted on the next line written, or at the end of the run.
inline constexpr std::uint32_t kHelperLinesPerSecond = 5;

// Why a reading ended. `refused`: the helper's Hello named another protocol version; that was
// logged, and nothing of that helper (not even the Hello) was handled.
struct ReadEnd {
    std::string reason;
    bool refused = false;
};

// Reads and handles messages until the stream ends, a read fails, a length is over the limit, a
// frame is invalid, a tag unknown or the helper is refused; returns that reason (only a refusal
// is logged). Unreadable JSON is warned and skipped. Frames from the helper are checked and
// discarded. A device list is stored before `devices_listed` is called.
ReadEnd read_helper_output(MessageReader& reader, VideoOutShared& shared, const std::function<void()>& devices_listed);

}  // namespace nv::waveform::video_out
