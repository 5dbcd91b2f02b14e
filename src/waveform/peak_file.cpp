#include "waveform/peak_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nv::waveform {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::int32_t i32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(u32_at(b, at));
}

std::unexpected<LoadError> invalid(std::string text) {
    return std::unexpected(LoadError{ErrorKind::InvalidData, std::move(text)});
}

}  // namespace

PeakPair mix_down(std::span<const std::uint8_t> p, int channels) {
    int lo = 0;
    int hi = 0;
    for (int ch = 0; ch < channels; ++ch) {
        lo += static_cast<std::int8_t>(p[2 * ch]);
        hi += static_cast<std::int8_t>(p[2 * ch + 1]);
    }
    return {static_cast<std::int8_t>(lo / channels), static_cast<std::int8_t>(hi / channels)};
}

std::expected<PeakData, LoadError> parse_peak_file(std::span<const std::uint8_t> b) {
    if (b.size() < 24) return invalid("File too small");
    PeakData out;
    auto& h = out.header;
    h.lead_word = u32_at(b, 0);
    h.channels = i32_at(b, 4);
    h.rate_num = i32_at(b, 8);
    h.rate_den = i32_at(b, 12);
    h.spare_word = u32_at(b, 16);
    h.length = i32_at(b, 20);
    if (h.length <= 0) return invalid("Invalid waveform length: " + std::to_string(h.length));
    if (h.channels <= 0 || h.channels > kMaxChannels)
        return invalid("Invalid channel count: " + std::to_string(h.channels));
    if (h.rate_num <= 0 || h.rate_den <= 0)
        return invalid("Invalid sample rate: " + std::to_string(h.rate_num) + "/" + std::to_string(h.rate_den));
    if (h.length > kMaxPeakLength) return invalid("Waveform too long: " + std::to_string(h.length));
    const std::uint64_t n = static_cast<std::uint64_t>(h.length);
    const int channels = h.channels;
    const std::uint64_t peak_bytes = n * 2 * static_cast<std::uint64_t>(channels);
    if (b.size() < 24 + peak_bytes) return invalid("File too small for peak data");

    out.pairs.resize(n);
    const auto peaks = b.subspan(24, peak_bytes);
    if (channels == 1) {
        std::memcpy(out.pairs.data(), peaks.data(), peak_bytes);
    } else {
        const std::size_t stride = 2 * static_cast<std::size_t>(channels);
        for (std::size_t j = 0; j < n; ++j) out.pairs[j] = mix_down(peaks.subspan(j * stride, stride), channels);
    }

    out.colours.assign(n, kGreen);
    const std::uint64_t tag_at = 24 + peak_bytes;
    if (b.size() > tag_at + 8 && std::string_view(reinterpret_cast<const char*>(b.data() + tag_at), 4) == "CLRS") {
        const std::uint64_t count = u32_at(b, tag_at + 4);
        if (b.size() - (tag_at + 8) >= 3 * count) {
            const std::uint8_t* c = b.data() + tag_at + 8;
            const std::uint64_t used = std::min(count, n);
            for (std::uint64_t i = 0; i < used; ++i, c += 3) out.colours[i] = {c[0], c[1], c[2], 255};
        }
    }
    return out;
}

}  // namespace nv::waveform
