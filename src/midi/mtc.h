#pragma once
// MIDI Time Code from the frame labels deck processing sends once per frame. Each frame carries four
// quarter frames spread over the frame: pieces 0-3 of a frame's label, then pieces 4-7 of the same
// label on the next frame, so eight pieces describe one label. Anything but the next frame (a seek,
// another rate, the first label) sends a full-frame message and starts a new sequence.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "midi/clock_schedule.h"
#include "msg/midi_out.h"

namespace nv::midi {

using Bytes = std::vector<std::uint8_t>;

// 0 = 24, 1 = 25, 2 = 29.97 drop-frame, 3 = 30 fps; from the rate byte 24, 25, 29 or 30.
std::uint8_t mtc_rate_code(std::uint8_t rate);
double mtc_fps(std::uint8_t rate_code);

Bytes full_frame_message(const msg::midi_out::Timecode& tc);
Bytes quarter_frame_message(const msg::midi_out::Timecode& tc, int piece);

class MtcSender {
public:
    // Messages to send at once; quarter frames are queued with their deadlines.
    std::vector<Bytes> on_timecode(const msg::midi_out::Timecode& tc, TimePoint now);
    std::optional<TimePoint> next_deadline() const;
    std::vector<Bytes> take_due(TimePoint now);
    void reset();

private:
    struct Queued {
        TimePoint at;
        Bytes bytes;
    };
    std::vector<Queued> queue_;
    std::optional<msg::midi_out::Timecode> last_;
    bool upper_next_ = false;  // the next frame sends pieces 4-7 of `sequence_`
    msg::midi_out::Timecode sequence_;
};

}  // namespace nv::midi
