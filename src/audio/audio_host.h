#pragma once
// The device layer under the audio manager: output devices of every audio host and output streams
// on them. RtAudio here (JACK, Pulse, ALSA; WASAPI and ASIO on Windows); tests substitute their own.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nv::audio {

struct OutputDevice {
    std::string name;
    std::string host;  // "Jack", "Pulse", "ALSA", ...
    int api = 0;       // host-specific handle
    unsigned id = 0;
    unsigned channels = 0;
    std::vector<std::uint32_t> sample_rates;
    bool is_default = false;

    // "name (Host)", as the settings page shows and stores it.
    std::string display_name() const { return name + " (" + host + ")"; }
};

// Called on the audio thread with interleaved float output.
using RenderFn = std::function<void(float* out, std::size_t frames, std::size_t channels)>;

class OutputStream {
public:
    virtual ~OutputStream() = default;  // stops and closes the stream
    // False once the host has stopped the stream on its own or reported an error on it.
    virtual bool healthy() const = 0;
};

struct OpenedStream {
    std::unique_ptr<OutputStream> stream;
    std::uint32_t buffer_frames = 0;  // what the host granted
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    virtual std::vector<OutputDevice> output_devices() = 0;
    virtual std::optional<OutputDevice> default_output() = 0;
    // `prepare` is called before the stream starts with the granted buffer size and the output
    // latency the host reports in frames (0 when it reports none).
    virtual std::expected<OpenedStream, std::string> open(
        const OutputDevice& device, std::uint32_t sample_rate, std::uint32_t buffer_frames,
        std::function<RenderFn(std::uint32_t granted, std::uint32_t latency)> prepare) = 0;
};

std::shared_ptr<AudioHost> rtaudio_host();

}  // namespace nv::audio
