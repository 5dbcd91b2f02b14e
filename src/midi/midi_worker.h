#pragma once
// The MIDI worker: owns the open ports, carries out device commands, writes output messages, sends
// MIDI clock and MIDI Time Code on schedule, and maps incoming messages to event-bus events.
#include <atomic>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "bus/mediator.h"
#include "core/channel.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/seqlock.h"
#include "core/worker.h"
#include "midi/clock_schedule.h"
#include "midi/midi_host.h"
#include "midi/midi_input.h"
#include "midi/midi_message.h"
#include "msg/clock_line.h"

namespace nv::midi {

inline constexpr std::size_t kMidiChannelCapacity = 100;

struct MidiWorkerState {
    core::Receiver<MidiCommand> commands;
    std::shared_ptr<LearnSlot> learn;
    std::shared_ptr<std::atomic<bool>> output_connected;  // the MIDI output flag
    std::shared_ptr<EventMapHandle> event_map;
    std::shared_ptr<bus::Mediator> mediator;
    core::Receiver<msg::MidiOutMessage> output;
    std::shared_ptr<MidiHost> host;
    const core::Clock* clock = &core::system_clock();
    std::function<void(const settings::MidiMappingEntries&)> save;
    std::function<void(int action, int deck)> learned;
    double tempo = 120.0;
    std::chrono::nanoseconds clock_period = kDefaultClockPeriod;
    TimePoint first_clock_deadline;
    // The live deck's clock: MIDI Time Code follows it at frame cadence. Null: MTC comes from the
    // Timecode messages of the output channel instead.
    std::shared_ptr<const core::Seqlock<msg::ClockLine>> clock_line;
};

// Runs until every sender of the command channel is gone or `stop` is requested; closes its ports.
void midi_worker(MidiWorkerState state, std::stop_token stop = {});

// The MIDI side's handle, kept for the whole run.
struct MidiManager {
    std::shared_ptr<LearnSlot> learn;
    std::shared_ptr<bus::Mediator> mediator;
    core::Sender<msg::MidiOutMessage> output;
    core::Receiver<msg::MidiOutMessage> output_receiver;
    core::Sender<MidiCommand> commands;
    core::Receiver<MidiCommand> command_receiver;
    std::shared_ptr<EventMapHandle> event_map;
    std::shared_ptr<std::atomic<bool>> output_connected;
};

struct MidiDeps {
    std::shared_ptr<bus::Mediator> mediator;
    settings::EventMap map;  // from midi_mapping.json
    std::shared_ptr<MidiHost> host;
    std::function<void(const settings::MidiMappingEntries&)> save;  // after each learn
    const core::Clock* clock = &core::system_clock();
    std::shared_ptr<const core::Seqlock<msg::ClockLine>> clock_line;  // null: no clock-driven MTC
    // After each save, on the worker thread: the learn (action, deck) that bound a control.
    std::function<void(int action, int deck)> learned;
};

// The MIDI side for the whole run: the manager and the worker thread. Destroying it stops and
// joins the worker, which closes its ports. The manager keeps its address when the runtime is moved.
class MidiRuntime {
public:
    // Creates both channels (100 items each), fills the event_map and starts the worker; fails
    // only when the thread cannot be created.
    static std::expected<MidiRuntime, core::Error> start(const MidiDeps& deps);

    MidiRuntime(MidiRuntime&& other) noexcept = default;
    MidiRuntime& operator=(MidiRuntime&& other) noexcept;
    ~MidiRuntime() = default;  // the worker goes first

    MidiManager& manager() { return *manager_; }
    const MidiManager& manager() const { return *manager_; }
    bool running() const { return worker_.joinable(); }

private:
    MidiRuntime() = default;

    std::unique_ptr<MidiManager> manager_;
    core::Worker worker_;  // declared last: stopped and joined before the manager goes
};

// For deck processing and the script API: only while an output port is open, never waits, drops the
// message when the queue is full. Returns whether it was queued.
bool try_send_output(const MidiManager& manager, msg::MidiOutMessage message);

// The MIDI mapping window: learn for an action and deck (unknown actions are ignored), or stop.
void start_midi_learn(MidiManager& manager, int action, int deck);
void stop_midi_learn(MidiManager& manager);

// Port names of the system MIDI API (outputs, then inputs not already listed), cached for 20 seconds.
std::vector<std::string> list_midi_devices(MidiHost& host);

}  // namespace nv::midi
