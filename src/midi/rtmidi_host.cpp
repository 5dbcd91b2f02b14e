// RtMidi implementation of the device layer. Every compiled API is asked in turn, so a missing ALSA
// sequencer does not hide JACK ports and the reverse. JACK outputs open through the JACK API
// (jack_out.h): RtMidi does not check that its JACK client was activated, so an output could be
// reported open while its client never ran a cycle.
#include <RtMidi.h>

#include <algorithm>

#include "midi/jack_out.h"
#include "midi/midi_host.h"

namespace nv::midi {

namespace {

constexpr const char* kClientName = "NembraViewer3";

std::vector<RtMidi::Api> apis() {
    std::vector<RtMidi::Api> out;
    RtMidi::getCompiledApi(out);
    std::erase(out, RtMidi::RTMIDI_DUMMY);
    return out;
}

// With an error callback set RtMidi reports through it instead of throwing; keep the text.
void record_error(RtMidiError::Type, const std::string& text, void* sink) {
    if (sink) *static_cast<std::string*>(sink) = text;
}

template <typename Port>
std::vector<std::string> names_of() {
    std::vector<std::string> names;
    for (auto api : apis()) {
        try {
            Port port(api, kClientName);
            std::string ignored;
            port.setErrorCallback(&record_error, &ignored);
            const unsigned n = port.getPortCount();
            for (unsigned i = 0; i < n; ++i) names.push_back(port.getPortName(i));
        } catch (const RtMidiError&) {
        }
    }
    return names;
}

// Opens the first port named `name` on any API (but JACK when `skip_jack`).
template <typename Port>
std::expected<std::unique_ptr<Port>, std::string> open_named(const std::string& name, std::string* error_sink,
                                                             bool skip_jack = false) {
    std::string error = "no MIDI port named '" + name + "'";
    for (auto api : apis()) {
        if (skip_jack && api == RtMidi::UNIX_JACK) continue;
        try {
            auto port = std::make_unique<Port>(api, kClientName);
            port->setErrorCallback(&record_error, error_sink);
            const unsigned n = port->getPortCount();
            for (unsigned i = 0; i < n; ++i) {
                if (port->getPortName(i) != name) continue;
                error_sink->clear();
                port->openPort(i, kClientName);
                if (!port->isPortOpen())
                    return std::unexpected(error_sink->empty() ? "could not open MIDI port '" + name + "'"
                                                               : *error_sink);
                return port;
            }
        } catch (const RtMidiError& e) {
            error = e.getMessage();
        }
    }
    return std::unexpected(error);
}

class RtOut final : public MidiOutPort {
public:
    RtOut(std::unique_ptr<RtMidiOut> port, std::unique_ptr<std::string> error)
        : port_(std::move(port)), error_(std::move(error)) {}
    std::expected<void, std::string> send(std::span<const std::uint8_t> bytes) override {
        error_->clear();
        try {
            port_->sendMessage(bytes.data(), bytes.size());
        } catch (const RtMidiError& e) {
            return std::unexpected(e.getMessage());
        }
        if (!error_->empty()) return std::unexpected(*error_);
        return {};
    }

private:
    std::unique_ptr<RtMidiOut> port_;
    std::unique_ptr<std::string> error_;
};

class RtIn final : public MidiInPort {
public:
    RtIn(std::unique_ptr<RtMidiIn> port, std::unique_ptr<MidiInputFn> fn, std::unique_ptr<std::string> error)
        : port_(std::move(port)), fn_(std::move(fn)), error_(std::move(error)) {}
    ~RtIn() override {
        try {
            port_->cancelCallback();
            port_->closePort();
        } catch (const RtMidiError&) {
        }
    }
    static void callback(double, std::vector<unsigned char>* message, void* user) {
        if (message && !message->empty()) (*static_cast<MidiInputFn*>(user))(*message);
    }

private:
    std::unique_ptr<RtMidiIn> port_;
    std::unique_ptr<MidiInputFn> fn_;
    std::unique_ptr<std::string> error_;
};

class RtHost final : public MidiHost {
public:
    std::vector<std::string> output_names() override { return names_of<RtMidiOut>(); }
    std::vector<std::string> input_names() override { return names_of<RtMidiIn>(); }

    std::expected<std::unique_ptr<MidiOutPort>, std::string> open_output(const std::string& name) override {
        const auto all = apis();
        if (std::find(all.begin(), all.end(), RtMidi::UNIX_JACK) != all.end()) {
            const auto jack_ports = jack_midi_destinations(kClientName);
            if (std::find(jack_ports.begin(), jack_ports.end(), name) != jack_ports.end())
                return open_jack_output(kClientName, name);
        }
        auto error = std::make_unique<std::string>();
        auto port = open_named<RtMidiOut>(name, error.get(), true);
        if (!port) return std::unexpected(port.error());
        return std::make_unique<RtOut>(std::move(*port), std::move(error));
    }

    std::expected<std::unique_ptr<MidiInPort>, std::string> open_input(const std::string& name,
                                                                       MidiInputFn on_message) override {
        auto error = std::make_unique<std::string>();
        auto port = open_named<RtMidiIn>(name, error.get());
        if (!port) return std::unexpected(port.error());
        auto fn = std::make_unique<MidiInputFn>(std::move(on_message));
        try {
            (*port)->setCallback(&RtIn::callback, fn.get());
            (*port)->ignoreTypes(true, true, true);  // sysex, timing and active sensing are not mapped
        } catch (const RtMidiError& e) {
            return std::unexpected(e.getMessage());
        }
        return std::make_unique<RtIn>(std::move(*port), std::move(fn), std::move(error));
    }
};

}  // namespace

std::shared_ptr<MidiHost> rtmidi_host() { return std::make_shared<RtHost>(); }

}  // namespace nv::midi
