#pragma once
// UYVY frames decoded by ffmpeg, told they are BT.709 limited range (its own default is BT.601),
// and compared with the RGBA picture they were made from on its flat areas.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace nv::waveform::ndi::test {

inline bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// The frame as RGBA (alpha 255: UYVY has none); none when ffmpeg fails.
inline std::optional<std::vector<std::uint8_t>> ffmpeg_uyvy_to_rgba(const std::vector<std::uint8_t>& uyvy,
                                                                    std::uint32_t width, std::uint32_t height) {
    nv::test::TempDir dir;
    const auto in = dir / "frame.uyvy";
    const auto out = dir / "frame.rgba";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(uyvy.data()), std::streamsize(uyvy.size()));
    // Each pixel takes the chroma of its own pair (no interpolation reaching colour from beyond a
    // flat 3 x 3 neighbourhood), computed with exact rounding: swscale's fast path is off by up
    // to two levels on its own.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt uyvy422 -s " + std::to_string(width) + "x" +
        std::to_string(height) + " -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -i '" +
        in.string() + "' -sws_flags neighbor+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgba '" + out.string() +
        "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream file(out, std::ios::binary);
    std::vector<std::uint8_t> rgba((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (rgba.size() != std::size_t{width} * height * 4) return std::nullopt;
    return rgba;
}

struct FlatComparison {
    std::size_t flat = 0;     // opaque pixels whose 3 x 3 neighbourhood is one colour
    std::size_t outside = 0;  // of those, pixels with a colour channel more than `tolerance` off
    int worst = 0;            // the largest difference seen on them
    std::size_t colours = 0;  // distinct colours among them (a few hundred at most are counted)
};

// Compares the colour channels of `decoded` with the opaque, flat pixels of `rgba`; the frame's
// border is left out.
inline FlatComparison compare_flat_areas(const std::vector<std::uint8_t>& rgba,
                                         const std::vector<std::uint8_t>& decoded, std::uint32_t width,
                                         std::uint32_t height, int tolerance = 2) {
    FlatComparison c;
    std::vector<std::uint32_t> seen;
    auto at = [&](std::uint32_t x, std::uint32_t y) { return (std::size_t{y} * width + x) * 4; };
    auto word = [&](std::size_t i) {
        return std::uint32_t{rgba[i]} | std::uint32_t{rgba[i + 1]} << 8 | std::uint32_t{rgba[i + 2]} << 16 |
               std::uint32_t{rgba[i + 3]} << 24;
    };
    for (std::uint32_t y = 1; y + 1 < height; ++y)
        for (std::uint32_t x = 1; x + 1 < width; ++x) {
            const std::size_t i = at(x, y);
            if (rgba[i + 3] != 255) continue;
            const std::uint32_t centre = word(i);
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1 && flat; ++dx) flat = word(at(x + dx, y + dy)) == centre;
            if (!flat) continue;
            ++c.flat;
            int worst = 0;
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{decoded[i + k]} - int{rgba[i + k]}));
            c.worst = std::max(c.worst, worst);
            if (worst > tolerance) ++c.outside;
            if (seen.size() < 256 && std::find(seen.begin(), seen.end(), centre) == seen.end()) seen.push_back(centre);
        }
    c.colours = seen.size();
    return c;
}

}  // namespace nv::waveform::ndi::test
