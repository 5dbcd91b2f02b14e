#pragma once
// The deck views' test track, written where a bank finds it by kKeyA.
#include <cmath>
#include <filesystem>

#include "waveform/fixtures.h"

namespace nv::waveform {

// A 40 s track at 150 peaks a second with a colour gradient and a 128 bpm beatgrid.
inline void write_track(const std::filesystem::path& config) {
    const int n = 6000;
    test::FileSpec s{2, 150, 1, n, {}};
    std::vector<std::uint8_t> rgb;
    for (int j = 0; j < n; ++j) {
        const double env = 0.35 + 0.65 * std::fabs(std::sin(j * 0.013)) * (0.6 + 0.4 * std::sin(j * 0.21));
        const int hi = static_cast<int>(120 * env);
        s.peaks.insert(s.peaks.end(), {static_cast<std::int8_t>(-hi), static_cast<std::int8_t>(hi * 0.9),
                                       static_cast<std::int8_t>(-hi * 0.8), static_cast<std::int8_t>(hi)});
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(255 * (j % 1000) / 1000), static_cast<std::uint8_t>(80 + hi),
                               static_cast<std::uint8_t>(255 - 255 * (j % 1500) / 1500)});
    }
    auto b = test::peak_file(s);
    test::add_colours(b, n, rgb);
    test::write_bytes(config / "cache" / (test::kKeyA + ".rwf"), b);
    test::write_bytes(config / "cache" / (test::kKeyA + ".bg"), test::beatgrid_file({{128.0f, 0.2f, true, 0}}));
}

}  // namespace nv::waveform
