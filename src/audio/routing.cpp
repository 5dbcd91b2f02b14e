#include "audio/routing.h"

namespace nv::audio {

void route(std::span<float> out, std::size_t channels, std::span<const SourceBlock> sources) {
    if (channels == 0) return;
    const std::size_t frames = out.size() / channels;
    for (std::size_t c = 0; c < channels; ++c) {
        const std::uint32_t bit = 1u << (c % 32);
        for (std::size_t f = 0; f < frames; ++f) out[f * channels + c] = 0.0f;
        for (const auto& src : sources) {
            if ((src.mask & bit) == 0) continue;
            const std::size_t n = std::min(frames, src.samples.size());
            for (std::size_t f = 0; f < n; ++f) out[f * channels + c] += src.samples[f];
        }
    }
}

}  // namespace nv::audio
