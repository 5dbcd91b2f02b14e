#pragma once
// Items of the smaller outgoing channels of deck processing: MIDI output, track log and TCNet.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "core/channel.h"
#include "deck/midi_out.h"

namespace nv::deck {

// The MIDI worker's output channel behind the mutex its senders share. The processing thread
// only tries the mutex and never waits for room in the channel: a full queue drops the message.
struct MidiOutput {
    std::mutex mutex;
    core::Sender<MidiOutMessage> sender;
    // The worker's "output open" flag: nothing is queued while no port is open. Absent = always open.
    std::shared_ptr<const std::atomic<bool>> connected;

    bool open() const { return !connected || connected->load(); }
};

namespace track_log {
struct TrackLoaded {
    std::string artist;
    std::string title;
    std::uint8_t deck = 0;
    bool operator==(const TrackLoaded&) const = default;
};
struct Position {
    double position = 0.0;
    double length = 0.0;
    double bpm = 0.0;
    double pitch = 0.0;
    std::uint8_t deck = 0;
    std::uint8_t beat = 0;
    bool playing = false;
    bool operator==(const Position&) const = default;
};
struct Mixer {
    double upfader_a = 0.0, upfader_b = 0.0, upfader_c = 0.0, upfader_d = 0.0;
    double crossfader = 0.0;
    bool operator==(const Mixer&) const = default;
};
}  // namespace track_log

using TrackLogMessage = std::variant<track_log::TrackLoaded, track_log::Position, track_log::Mixer>;

namespace tcnet_update {
struct Track {
    std::uint32_t deck = 0;  // 1 to 6; the master drops others
    std::string artist;
    std::string title;
    bool operator==(const Track&) const = default;
};
struct Time {
    std::uint32_t deck = 0;
    double position = 0.0;
    double length = 0.0;
    double bpm = 0.0;
    double speed = 1.0;  // ratio, 1.0 = normal
    std::uint8_t beat = 0;
    bool playing = false;  // carried for the sender's sake; the master derives state itself
    bool operator==(const Time&) const = default;
};
struct Mixer {
    std::array<double, 4> channels{};  // 1 to 4, 0.0 to 1.0
    double crossfader = 0.0;
    bool operator==(const Mixer&) const = default;
};
}  // namespace tcnet_update

using TcnetUpdate = std::variant<tcnet_update::Track, tcnet_update::Time, tcnet_update::Mixer>;

}  // namespace nv::deck
