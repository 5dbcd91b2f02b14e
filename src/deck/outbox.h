#pragma once
// Deck processing's outgoing messages, handed on off its thread. The channels they go to are
// locked by ordinary threads too (network commands, deck commands, scripts, track log, MIDI, track
// memory saves); one of those preempted while holding a channel's lock would hold processing, and
// with it the live clock, for its time slice. So the processing thread only moves each message into
// a slot of a bounded ring (no lock, no wait, no copy) and the outbox's own ordinary thread makes the
// sends, in the order the messages were posted: one FIFO for every channel, so that a cue fired
// and the deck commands around it keep their order. A full ring drops the newest message and
// counts it; the outbox thread writes the line.
//
// The messages are still built on the processing thread, as before: their strings come from its
// own malloc arena and thread cache, and the receivers free them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "async/slot_ring.h"
#include "core/channel.h"
#include "core/log.h"
#include "core/worker.h"
#include "deck/midi_output.h"
#include "msg/deck_command.h"
#include "msg/midi_out.h"
#include "msg/network_command.h"
#include "msg/script_event.h"
#include "msg/track_log.h"
#include "platform/event_fd.h"

namespace nv::deck {

// What the track memory keeps, as the text of its file.
struct TrackMemorySave {
    std::string text;
};

using OutboxItem = std::variant<msg::NetworkCommand, msg::DeckCommand, msg::ScriptEvent, msg::TrackLogMessage,
                                msg::MidiOutMessage, TrackMemorySave>;

// Where each kind goes; an absent one drops its messages.
struct OutboxTargets {
    std::optional<core::Sender<msg::NetworkCommand>> network;
    std::optional<core::Sender<msg::DeckCommand>> deck_commands;
    std::optional<core::Sender<msg::ScriptEvent>> scripts;
    std::optional<core::Sender<msg::TrackLogMessage>> track_log;
    std::shared_ptr<MidiOutput> midi;
    std::optional<core::Sender<std::string>> track_memory_saves;
};

class Outbox {
public:
    // About 40 ms of messages at a flood's rate of output stages; a slot is the size of the
    // largest message.
    static constexpr std::size_t kSlots = 4096;

    explicit Outbox(OutboxTargets targets, std::size_t capacity = kSlots);
    // Delivers what waits, then ends the thread.
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Starts the sending thread. Before, and after finish(), a post is delivered at once on the
    // posting thread (a processor driven step by step).
    void start();
    // Runs on the processing thread: never locks or waits for the receivers. The sends keep the
    // channels' own rules: a full channel drops the message, as before.
    void post(OutboxItem item);
    // Delivers everything posted so far and ends the thread; waits for that.
    void finish();

    // Cumulative, from any thread: messages the full ring refused.
    std::uint64_t dropped() const { return ring_.dropped(); }

private:
    void run();
    void deliver(OutboxItem& item);
    void report();

    OutboxTargets targets_;
    async::SlotRing<OutboxItem> ring_;
    platform::EventFd wake_;
    std::atomic<bool> asleep_{false};  // the thread waits on wake_: the next post signals it
    std::atomic<bool> closing_{false};
    bool threaded_ = false;  // the posting thread's
    // The sending thread's.
    std::uint64_t reported_dropped_ = 0;
    log::RateLimit behind_;
    core::Worker worker_;
};

}  // namespace nv::deck
