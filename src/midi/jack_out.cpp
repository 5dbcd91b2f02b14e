#include "midi/jack_out.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

namespace nv::midi {

namespace {

constexpr std::size_t kRingBytes = 16384;
constexpr std::size_t kMaxMessage = 1024;

// Ahead of each message in the ring: its length and the frame time it was sent at.
struct Header {
    std::uint32_t size;
    jack_nframes_t sent_at;
};

class JackOut final : public MidiOutPort {
public:
    JackOut() : ring_(jack_ringbuffer_create(kRingBytes)) {}
    ~JackOut() override {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        if (ring_) jack_ringbuffer_free(ring_);
    }
    JackOut(const JackOut&) = delete;
    JackOut& operator=(const JackOut&) = delete;

    // One attempt: the client, its port and its first cycle.
    std::expected<void, std::string> start(const std::string& client_name, std::chrono::milliseconds wait) {
        if (!ring_) return std::unexpected(std::string("could not allocate the JACK MIDI buffer"));
        jack_status_t status{};
        client_ = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
        if (!client_) return std::unexpected(std::string("JACK server not running?"));
        if (jack_set_process_callback(client_, &JackOut::process, this) != 0)
            return std::unexpected(std::string("could not set the JACK process callback"));
        port_ = jack_port_register(client_, client_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port_) return std::unexpected(std::string("JACK error creating port"));
        if (jack_activate(client_) != 0) return std::unexpected(std::string("could not activate the JACK client"));
        const auto end = std::chrono::steady_clock::now() + wait;
        while (cycles_.load(std::memory_order_acquire) == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return std::unexpected(std::string("the JACK client ran no process cycle"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }

    std::expected<void, std::string> connect(const std::string& destination) {
        const int r = jack_connect(client_, jack_port_name(port_), destination.c_str());
        if (r != 0 && r != EEXIST) return std::unexpected("could not connect to JACK port '" + destination + "'");
        return {};
    }

    std::expected<void, std::string> send(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) return {};
        if (bytes.size() > kMaxMessage) return std::unexpected(std::string("MIDI message too long"));
        // A whole message or nothing: a partial write would garble every message after it.
        if (jack_ringbuffer_write_space(ring_) < sizeof(Header) + bytes.size())
            return std::unexpected(std::string("JACK MIDI buffer full (the client is not running)"));
        const Header h{static_cast<std::uint32_t>(bytes.size()), jack_frame_time(client_)};
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&h), sizeof h);
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }

    // Messages play one period after they are sent.
    std::chrono::nanoseconds latency() const override {
        const jack_nframes_t rate = jack_get_sample_rate(client_);
        if (rate == 0) return std::chrono::nanoseconds{0};
        return std::chrono::nanoseconds(static_cast<std::int64_t>(jack_get_buffer_size(client_)) * 1'000'000'000 /
                                        rate);
    }

private:
    // Each message plays one period after it was sent, at the same place in the cycle, so messages
    // sent at an even pace leave at an even pace.
    static int process(jack_nframes_t nframes, void* arg) {
        auto* self = static_cast<JackOut*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, nframes);
        jack_midi_clear_buffer(buffer);
        const jack_nframes_t cycle_start = jack_last_frame_time(self->client_);
        jack_nframes_t last = 0;
        std::uint8_t data[kMaxMessage];
        Header h{};
        while (jack_ringbuffer_read_space(self->ring_) >= sizeof h) {
            jack_ringbuffer_peek(self->ring_, reinterpret_cast<char*>(&h), sizeof h);
            if (jack_ringbuffer_read_space(self->ring_) < sizeof h + h.size) break;
            jack_ringbuffer_read_advance(self->ring_, sizeof h);
            jack_ringbuffer_read(self->ring_, reinterpret_cast<char*>(data), h.size);
            // Frames since the start of the previous cycle; wraps like the frame counter does.
            const auto age = static_cast<std::int64_t>(static_cast<std::int32_t>(h.sent_at + nframes - cycle_start));
            const auto at = static_cast<jack_nframes_t>(std::clamp<std::int64_t>(age, 0, nframes - 1));
            last = std::max(last, at);
            jack_midi_event_write(buffer, last, data, h.size);
        }
        self->cycles_.fetch_add(1, std::memory_order_release);
        return 0;
    }

    jack_ringbuffer_t* ring_ = nullptr;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<std::uint64_t> cycles_{0};
};

}  // namespace

std::vector<std::string> jack_midi_destinations(const std::string& client_name) {
    std::vector<std::string> names;
    jack_status_t status{};
    jack_client_t* client = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
    if (!client) return names;
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char** p = ports; *p; ++p) names.emplace_back(*p);
        jack_free(ports);
    }
    jack_client_close(client);
    return names;
}

std::expected<std::unique_ptr<MidiOutPort>, std::string> open_jack_output(const std::string& client_name,
                                                                          const std::string& destination,
                                                                          const JackOutOptions& options) {
    std::string last_error = "no attempt";
    for (int attempt = 0; attempt < std::max(1, options.attempts); ++attempt) {
        auto out = std::make_unique<JackOut>();
        auto started = out->start(client_name, options.first_cycle_wait);
        if (!started) {
            last_error = started.error();
            if (last_error == "JACK server not running?") return std::unexpected(last_error);
            continue;  // a client that never runs is closed and opened afresh
        }
        if (auto c = out->connect(destination); !c) return std::unexpected(c.error());
        return out;
    }
    return std::unexpected("JACK MIDI output not running after " + std::to_string(std::max(1, options.attempts)) +
                           " attempts: " + last_error);
}

}  // namespace nv::midi
