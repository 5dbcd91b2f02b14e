#pragma once
// The peak cache file `<key>.rwf` as the YRP receivers store it. Peers write these files, so every
// size is checked in 64 bits and capped before anything is allocated.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace nv::waveform {

inline constexpr std::uintmax_t kMaxPeakFileBytes = 64u << 20;
inline constexpr std::int32_t kMaxPeakLength = 2'097'152;
inline constexpr std::int32_t kMaxChannels = 16;

struct PeakFileHeader {
    std::uint32_t lead_word = 0;
    std::int32_t channels = 0;
    std::int32_t rate_num = 0;
    std::int32_t rate_den = 0;
    std::uint32_t spare_word = 0;
    std::int32_t length = 0;
    bool operator==(const PeakFileHeader&) const = default;
    // Peaks per second; 0 for a header that was never checked.
    double rate() const { return rate_den > 0 ? static_cast<double>(rate_num) / rate_den : 0.0; }
};

enum class ErrorKind : std::uint8_t { NotFound, InvalidData, Io };

struct LoadError {
    ErrorKind kind = ErrorKind::Io;
    std::string text;
    bool operator==(const LoadError&) const = default;
};

struct PeakPair {
    std::int8_t min = 0;
    std::int8_t max = 0;
    bool operator==(const PeakPair&) const = default;
};

using Rgba8 = std::array<std::uint8_t, 4>;
inline constexpr Rgba8 kGreen{0, 255, 0, 255};

// A checked file: the channels mixed down to one pair per peak, one colour per peak.
struct PeakData {
    PeakFileHeader header;
    std::vector<PeakPair> pairs;
    std::vector<Rgba8> colours;
};

// Checks the header and decodes the file. Errors are InvalidData with the texts the loader
// reports ("File too small", "Invalid waveform length: 0", ...).
std::expected<PeakData, LoadError> parse_peak_file(std::span<const std::uint8_t> bytes);

// Mixes `channels` (min, max) byte pairs of one peak: sums divided by the count, truncating
// toward zero.
PeakPair mix_down(std::span<const std::uint8_t> channel_pairs, int channels);

}  // namespace nv::waveform
