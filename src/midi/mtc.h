#pragma once
// MIDI Time Code. Each frame carries four quarter frames spread over the frame: pieces 0-3 of a
// frame's label, then pieces 4-7 of the same label on the next frame, so eight pieces describe one
// label. A jump (a seek, another rate, a start) sends a full-frame message and starts a new sequence.
// MtcClock reads the live deck's clock line and sends each quarter frame at its own instant;
// MtcSender spreads labels that arrive once per frame.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "midi/clock_schedule.h"
#include "msg/clock_line.h"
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

// Quarter frames at the clock line's frame cadence: the quarter-frame boundaries of the line's
// position (frame period / 4, divided by the speed) are the deadlines, so a quarter frame goes out
// when the playhead crosses its boundary, whatever the update rate. Nothing is sent while the deck
// is stopped, off air or without a live deck; the next start sends a full frame first. A stop on
// another frame than the last one told (a full frame, or the frame a sequence completed in) is
// told once, as a full frame of the stop frame.
class MtcClock {
public:
    // Messages due at `now` for this line, in order.
    std::vector<Bytes> poll(const msg::ClockLine& line, TimePoint now);
    // When the next quarter frame is due on the line last polled; empty when none is coming.
    std::optional<TimePoint> next_deadline() const;
    // Forget the sequence: the next active poll starts with a full frame.
    void reset();

private:
    std::vector<Bytes> relocate(const msg::ClockLine& line, std::int64_t now_ns);
    void emit_due(const msg::ClockLine& line, std::int64_t now_ns, std::vector<Bytes>& out);
    Bytes quarter(std::int64_t q) const;

    bool synced_ = false;
    std::uint32_t epoch_ = 0;
    double fps_ = 0.0;
    std::uint8_t deck_ = 0;
    int direction_ = 1;
    std::int64_t origin_ = 0;  // frame whose start begins a sequence (piece 0)
    std::int64_t next_q_ = 0;  // quarter frames since zero: the next one to send
    std::optional<std::int64_t> carried_;  // the frame a receiver was last told
    std::optional<std::int64_t> deadline_ns_;
};

}  // namespace nv::midi
