#pragma once
// The two metronome clicks: short synthesized sounds kept as 16-bit mono samples at 44.1 kHz
// (read as s / 32768) and resampled to the output rate when a stream opens.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nv::audio {

inline constexpr std::uint32_t kClickSourceRate = 44100;
inline constexpr std::size_t kClickASamples = 2490;  // about 56 ms: first beat of the bar
inline constexpr std::size_t kClickBSamples = 3288;  // about 75 ms: the other beats

std::vector<float> click_a();
std::vector<float> click_b();

// Linear interpolation; an empty input or a zero rate gives an empty result.
std::vector<float> resample(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate);

}  // namespace nv::audio
