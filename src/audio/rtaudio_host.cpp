// RtAudio implementation of the device layer.
#include <RtAudio.h>

#include <algorithm>
#include <atomic>

#include "audio/audio_host.h"

namespace nv::audio {

namespace {

// RtAudio's error callback carries no user data: count errors process-wide and let each stream
// compare with the count it saw when it opened.
std::atomic<std::uint64_t> g_stream_errors{0};

void on_rtaudio_error(RtAudioError::Type type, const std::string&) {
    if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING) g_stream_errors.fetch_add(1);
}

std::vector<RtAudio::Api> usable_apis() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::erase(apis, RtAudio::RTAUDIO_DUMMY);
    return apis;
}

OutputDevice to_device(RtAudio::Api api, unsigned id, const RtAudio::DeviceInfo& info) {
    OutputDevice d;
    d.name = info.name;
    d.host = RtAudio::getApiDisplayName(api);
    d.api = static_cast<int>(api);
    d.id = id;
    d.channels = info.outputChannels;
    d.sample_rates.assign(info.sampleRates.begin(), info.sampleRates.end());
    d.is_default = info.isDefaultOutput;
    return d;
}

class RtOutputStream final : public OutputStream {
public:
    RtOutputStream(std::unique_ptr<RtAudio> audio, RenderFn render)
        : audio_(std::move(audio)), render_(std::move(render)), errors_at_open_(g_stream_errors.load()) {}
    ~RtOutputStream() override {
        try {
            if (audio_->isStreamRunning()) audio_->stopStream();
            if (audio_->isStreamOpen()) audio_->closeStream();
        } catch (const RtAudioError&) {
        }
    }
    bool healthy() const override {
        return g_stream_errors.load() == errors_at_open_ && audio_->isStreamOpen() && audio_->isStreamRunning();
    }

    static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* user) {
        auto* self = static_cast<RtOutputStream*>(user);
        self->render_(static_cast<float*>(out), frames, self->channels_);
        return 0;
    }

    std::unique_ptr<RtAudio> audio_;
    RenderFn render_;
    std::size_t channels_ = 0;
    std::uint64_t errors_at_open_;
};

class RtAudioHost final : public AudioHost {
public:
    std::vector<OutputDevice> output_devices() override {
        std::vector<OutputDevice> out;
        for (auto api : usable_apis()) {
            try {
                RtAudio audio(api);
                audio.showWarnings(false);
                const unsigned count = audio.getDeviceCount();
                for (unsigned i = 0; i < count; ++i) {
                    const auto info = audio.getDeviceInfo(i);
                    if (info.probed && info.outputChannels > 0) out.push_back(to_device(api, i, info));
                }
            } catch (const RtAudioError&) {
                // A host that cannot be queried has no devices for us.
            }
        }
        return out;
    }

    std::optional<OutputDevice> default_output() override {
        for (auto api : usable_apis()) {
            try {
                RtAudio audio(api);
                audio.showWarnings(false);
                if (audio.getDeviceCount() == 0) continue;
                const unsigned id = audio.getDefaultOutputDevice();
                const auto info = audio.getDeviceInfo(id);
                if (info.probed && info.outputChannels > 0) return to_device(api, id, info);
            } catch (const RtAudioError&) {
            }
        }
        return std::nullopt;
    }

    std::expected<OpenedStream, std::string> open(
        const OutputDevice& device, std::uint32_t sample_rate, std::uint32_t buffer_frames,
        std::function<RenderFn(std::uint32_t, std::uint32_t)> prepare) override {
        try {
            auto audio = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(device.api));
            audio->showWarnings(false);
            RtAudio::StreamParameters params;
            params.deviceId = device.id;
            params.nChannels = std::max(device.channels, 1u);
            params.firstChannel = 0;
            RtAudio::StreamOptions options;
            options.streamName = "NembraViewer3";
            unsigned frames = buffer_frames;
            auto stream = std::make_unique<RtOutputStream>(std::move(audio), RenderFn{});
            stream->channels_ = params.nChannels;
            stream->audio_->openStream(&params, nullptr, RTAUDIO_FLOAT32, sample_rate, &frames,
                                       &RtOutputStream::callback, stream.get(), &options, &on_rtaudio_error);
            const long latency = stream->audio_->getStreamLatency();
            stream->render_ = prepare(frames, static_cast<std::uint32_t>(std::clamp(latency, 0L, 1L << 20)));
            stream->errors_at_open_ = g_stream_errors.load();
            stream->audio_->startStream();
            return OpenedStream{std::move(stream), frames};
        } catch (const RtAudioError& e) {
            return std::unexpected(e.getMessage());
        }
    }
};

}  // namespace

std::shared_ptr<AudioHost> rtaudio_host() { return std::make_shared<RtAudioHost>(); }

}  // namespace nv::audio
