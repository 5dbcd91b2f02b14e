#include "midi/midi_worker.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/log.h"
#include "midi/mtc.h"
#include "platform/thread_priority.h"

namespace nv::midi {

namespace {

using namespace std::chrono_literals;

// Set by the channels' wakers; the worker's waits end on it or on a stop.
class Wakeup {
public:
    void notify() {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        cv_.notify_one();
    }
    void wait(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, stop, [this] { return pending_; });
        pending_ = false;
    }
    void wait_for(const std::stop_token& stop, std::chrono::nanoseconds d) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, stop, d, [this] { return pending_; });
        pending_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool pending_ = false;
};
constexpr auto kDeviceCacheTime = std::chrono::seconds(20);
// The clock line has no waker: while MTC may run the worker looks at it this often, so a start or a
// seek shows within a fraction of a frame.
constexpr auto kClockLinePoll = 4ms;

class Worker {
public:
    explicit Worker(MidiWorkerState s)
        : s_(std::move(s)),
          clock_(s_.first_clock_deadline, s_.clock_period),
          input_ctx_{s_.event_map, s_.learn, {}, s_.save, s_.learned} {
        clock_.set_tempo(s_.tempo);
        auto mediator = s_.mediator;
        input_ctx_.publish = [mediator](msg::EventType e) {
            if (mediator) (void)mediator->publish(std::move(e));
        };
    }

    void run(const std::stop_token& stop) {
        // A push or close on either channel, or a stop, ends a wait at once; otherwise the worker
        // sleeps until the next clock or MTC message is due.
        Wakeup wakeup;
        const auto on_command = s_.commands.add_waker([&wakeup] { wakeup.notify(); });
        const auto on_output = s_.output.add_waker([&wakeup] { wakeup.notify(); });
        while (!stop.stop_requested()) {
            if (!drain_commands()) break;
            while (auto msg = s_.output.try_recv()) handle_output(*msg);
            const TimePoint now = s_.clock->now();
            send_due(now);
            std::optional<TimePoint> wake;
            if (clock_on_ && out_) wake = clock_.deadline();
            if (auto d = mtc_.next_deadline()) wake = wake ? std::min(*wake, *d) : *d;
            if (follows_clock_line()) {
                const TimePoint poll = now + kClockLinePoll;
                const TimePoint d = std::min(poll, mtc_clock_.next_deadline().value_or(poll + lead()) - lead());
                wake = wake ? std::min(*wake, d) : d;
            }
            // The wait is on the real clock; an injected clock only decides what is due.
            if (wake)
                wakeup.wait_for(stop, std::max<std::chrono::nanoseconds>(*wake - s_.clock->now(), 0ns));
            else
                wakeup.wait(stop);
        }
        close_ports();
    }

private:
    // False once the command channel is closed.
    bool drain_commands() {
        for (;;) {
            auto c = s_.commands.try_recv();
            if (!c) return c.error() != core::RecvError::Disconnected;
            std::visit([this](auto& cmd) { handle(cmd); }, *c);
        }
    }

    void handle(command::SelectOutput& c) {
        if (out_ && out_name_ == c.name) {
            log::info(log::kApp, "MIDI output '{}' already connected; ignoring redundant request",
                      log::escape_control(c.name));
            return;
        }
        set_output(nullptr);
        auto port = s_.host->open_output(c.name);
        if (!port) {
            log::error(log::kApp, "Failed to connect MIDI output '{}': {}", log::escape_control(c.name), port.error());
            return;
        }
        out_name_ = c.name;
        set_output(std::move(*port));
        log::info(log::kApp, "MIDI output connected: {}", log::escape_control(c.name));
    }

    void handle(command::SelectInput& c) {
        if (in_ && in_name_ == c.name) {
            log::info(log::kApp, "MIDI input '{}' already connected; ignoring redundant request",
                      log::escape_control(c.name));
            return;
        }
        in_.reset();
        auto ctx = input_ctx_;
        auto port = s_.host->open_input(c.name, [ctx](std::span<const std::uint8_t> m) { handle_input(ctx, m); });
        if (!port) {
            log::error(log::kApp, "Failed to connect MIDI input '{}': {}", log::escape_control(c.name), port.error());
            return;
        }
        in_name_ = c.name;
        in_ = std::move(*port);
        log::info(log::kApp, "MIDI input connected: {}", log::escape_control(c.name));
    }

    void handle(command::Disable&) {
        if (in_) {
            in_.reset();
            log::info(log::kApp, "MIDI input closed (MIDI disabled)");
        }
        if (out_) {
            set_output(nullptr);
            log::info(log::kApp, "MIDI output closed (MIDI disabled)");
        }
    }

    void handle(command::StartLearn& c) {
        std::unique_lock lock(s_.learn->mutex);
        s_.learn->target = c.target;
    }

    void handle(command::StopLearn&) {
        std::unique_lock lock(s_.learn->mutex);
        s_.learn->target.reset();
    }

    void set_output(std::unique_ptr<MidiOutPort> port) {
        out_ = std::move(port);
        if (!out_) out_name_.clear();
        s_.output_connected->store(out_ != nullptr);
        mtc_.reset();
        mtc_clock_.reset();
        clock_.restart(s_.clock->now());
    }

    void write(std::span<const std::uint8_t> bytes, const char* what) {
        if (!out_) return;
        if (auto r = out_->send(bytes); !r) log::error(log::kApp, "Failed to send MIDI {}: {}", what, r.error());
    }

    void handle_output(msg::MidiOutMessage& m) {
        std::visit(
            [this](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, out::NoteOn>) {
                    write(encode(v), "note on");
                } else if constexpr (std::is_same_v<T, out::NoteOff>) {
                    write(encode(v), "note off");
                } else if constexpr (std::is_same_v<T, out::ControlChange>) {
                    write(encode(v), "control change");
                } else if constexpr (std::is_same_v<T, out::ProgramChange>) {
                    write(encode(v), "program change");
                } else if constexpr (std::is_same_v<T, msg::midi_out::Timecode>) {
                    // With a clock line the labels come from it; a label message would send a second stream.
                    if (!timecode_on_ || !out_ || s_.clock_line) return;
                    for (auto& b : mtc_.on_timecode(v, s_.clock->now())) write_mtc(b);
                } else if constexpr (std::is_same_v<T, msg::midi_out::Tempo>) {
                    clock_.set_tempo(v.bpm);
                } else if constexpr (std::is_same_v<T, out::ClockSwitch>) {
                    if (v.on && !clock_on_) clock_.restart(s_.clock->now());
                    clock_on_ = v.on;
                } else if constexpr (std::is_same_v<T, out::TimecodeSwitch>) {
                    timecode_on_ = v.on;
                    if (!v.on) {
                        mtc_.reset();
                        mtc_clock_.reset();
                    }
                }
                // A beat needs nothing here: the clock follows the tempo.
            },
            m);
    }

    void write_mtc(const Bytes& b) { write(b, b.size() == 2 ? "quarter frame" : "full frame"); }

    void send_due(TimePoint now) {
        if (clock_on_ && out_) {
            static constexpr std::uint8_t kPulse[] = {0xF8};
            while (clock_.take_due(now)) write(kPulse, "clock");
        }
        for (auto& b : mtc_.take_due(now)) write_mtc(b);
        if (follows_clock_line()) {
            // Quarter frames are due when they will leave the port, not when they are written.
            for (auto& b : mtc_clock_.poll(s_.clock_line->load(), now + lead())) write_mtc(b);
        }
    }

    bool follows_clock_line() const { return s_.clock_line && out_ && timecode_on_; }
    std::chrono::nanoseconds lead() const { return out_ ? out_->latency() : std::chrono::nanoseconds{0}; }

    void close_ports() {
        in_.reset();
        set_output(nullptr);
    }

    MidiWorkerState s_;
    ClockSchedule clock_;
    MtcSender mtc_;
    MtcClock mtc_clock_;
    InputContext input_ctx_;
    std::unique_ptr<MidiOutPort> out_;
    std::unique_ptr<MidiInPort> in_;
    std::string out_name_, in_name_;
    bool clock_on_ = false;
    bool timecode_on_ = false;
};

}  // namespace

void midi_worker(MidiWorkerState state, std::stop_token stop) { Worker(std::move(state)).run(stop); }

std::expected<MidiRuntime, core::Error> MidiRuntime::start(const MidiDeps& deps) {
    auto [out_tx, out_rx] = core::make_bounded_channel<msg::MidiOutMessage>(kMidiChannelCapacity);
    auto [cmd_tx, cmd_rx] = core::make_bounded_channel<MidiCommand>(kMidiChannelCapacity);
    auto m = std::make_unique<MidiManager>();
    m->learn = std::make_shared<LearnSlot>();
    m->mediator = deps.mediator;
    m->output = out_tx;
    m->output_receiver = out_rx;
    m->commands = cmd_tx;
    m->command_receiver = cmd_rx;
    m->event_map = std::make_shared<EventMapHandle>();
    m->event_map->map = deps.map;
    m->output_connected = std::make_shared<std::atomic<bool>>(false);

    const core::Clock& clock = deps.clock ? *deps.clock : core::system_clock();
    MidiWorkerState s;
    s.commands = cmd_rx;
    s.learn = m->learn;
    s.output_connected = m->output_connected;
    s.event_map = m->event_map;
    s.mediator = deps.mediator;
    s.output = out_rx;
    s.host = deps.host;
    s.clock = &clock;
    s.save = deps.save;
    s.learned = deps.learned;
    s.first_clock_deadline = clock.now() + kDefaultClockPeriod;
    s.clock_line = deps.clock_line;

    MidiRuntime runtime;
    try {
        runtime.worker_ = core::Worker("midi-worker", [s = std::move(s)](std::stop_token stop) mutable {
            // Quarter frames leave at their own instants: a wake a frame late costs the sequence.
            platform::enter_timing_class("midi-worker");
            midi_worker(std::move(s), std::move(stop));
        });
    } catch (const std::system_error& e) {
        return std::unexpected(core::Error{std::string("could not start the MIDI worker thread: ") + e.what()});
    }
    runtime.manager_ = std::move(m);
    return runtime;
}

MidiRuntime& MidiRuntime::operator=(MidiRuntime&& other) noexcept {
    if (this != &other) {
        worker_ = {};
        manager_ = std::move(other.manager_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

bool try_send_output(const MidiManager& manager, msg::MidiOutMessage message) {
    if (!manager.output_connected->load()) return false;
    auto sender = manager.output;
    return sender.try_send(std::move(message)).has_value();
}

void start_midi_learn(MidiManager& manager, int action, int deck) {
    auto target = learn_target_for(action, deck);
    if (!target) return;
    (void)manager.commands.send(command::StartLearn{std::move(*target)});
}

void stop_midi_learn(MidiManager& manager) { (void)manager.commands.send(command::StopLearn{}); }

std::vector<std::string> list_midi_devices(MidiHost& host) {
    static std::mutex mutex;
    static MidiHost* cached_host = nullptr;
    static std::chrono::steady_clock::time_point at;
    static std::vector<std::string> names;
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (cached_host != &host || names.empty() || now - at >= kDeviceCacheTime) {
        names = host.output_names();
        for (auto& n : host.input_names())
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
        cached_host = &host;
        at = now;
    }
    return names;
}

}  // namespace nv::midi
