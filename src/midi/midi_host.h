#pragma once
// The device layer under the MIDI worker: port names and open ports. RtMidi here (JACK and ALSA;
// WinMM on Windows); tests substitute their own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nv::midi {

class MidiOutPort {
public:
    virtual ~MidiOutPort() = default;  // closes the port
    virtual std::expected<void, std::string> send(std::span<const std::uint8_t> bytes) = 0;
    // How long after `send` a message leaves the port; time-coded messages go out this much early.
    virtual std::chrono::nanoseconds latency() const { return std::chrono::nanoseconds{0}; }
};

class MidiInPort {
public:
    virtual ~MidiInPort() = default;  // closes the port; no callback runs after this returns
};

// Called on the host's thread with one complete message.
using MidiInputFn = std::function<void(std::span<const std::uint8_t> message)>;

class MidiHost {
public:
    virtual ~MidiHost() = default;
    virtual std::vector<std::string> output_names() = 0;
    virtual std::vector<std::string> input_names() = 0;
    virtual std::expected<std::unique_ptr<MidiOutPort>, std::string> open_output(const std::string& name) = 0;
    virtual std::expected<std::unique_ptr<MidiInPort>, std::string> open_input(const std::string& name,
                                                                               MidiInputFn on_message) = 0;
};

std::shared_ptr<MidiHost> rtmidi_host();

}  // namespace nv::midi
