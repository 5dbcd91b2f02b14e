#include "audio/clicks.h"

#include <cmath>
#include <numbers>

namespace nv::audio {

namespace {

// A decaying sine, quantized to 16 bits like a PCM file would hold it.
std::vector<float> synthesize(std::size_t count, double frequency, double decay_per_second) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kClickSourceRate;
        const double attack = std::min(1.0, static_cast<double>(i) / 32.0);  // no click at the onset
        const double v =
            0.8 * attack * std::exp(-decay_per_second * t) * std::sin(2.0 * std::numbers::pi * frequency * t);
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        out[i] = static_cast<float>(s) / 32768.0f;
    }
    return out;
}

}  // namespace

std::vector<float> click_a() { return synthesize(kClickASamples, 1760.0, 60.0); }
std::vector<float> click_b() { return synthesize(kClickBSamples, 880.0, 45.0); }

std::vector<float> resample(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate) {
    if (samples.empty() || from_rate == 0 || to_rate == 0) return {};
    if (from_rate == to_rate) return {samples.begin(), samples.end()};
    const double step = static_cast<double>(from_rate) / to_rate;
    const auto count = static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) / step));
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double pos = static_cast<double>(i) * step;
        const auto k = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const float a = samples[std::min(k, samples.size() - 1)];
        const float b = samples[std::min(k + 1, samples.size() - 1)];
        out[i] = static_cast<float>(a + (b - a) * frac);
    }
    return out;
}

}  // namespace nv::audio
