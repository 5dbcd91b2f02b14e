#pragma once
// Deck processing's end of the MIDI worker's output channel.
#include <atomic>
#include <memory>
#include <mutex>

#include "core/channel.h"
#include "msg/midi_out.h"

namespace nv::deck {

// The MIDI worker's output channel behind the mutex its senders share. The processing thread
// only tries the mutex and never waits for room in the channel: a full queue drops the message.
struct MidiOutput {
    std::mutex mutex;
    core::Sender<msg::MidiOutMessage> sender;
    // The worker's "output open" flag: nothing is queued while no port is open. Absent = always open.
    std::shared_ptr<const std::atomic<bool>> connected;

    bool open() const { return !connected || connected->load(); }
};

}  // namespace nv::deck
