#pragma once
// Small peak and beatgrid files for the waveform tests.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/msgpack_writer.h"
#include "yrp_wire/records_beatgrid.h"

namespace nv::waveform::test {

inline void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct FileSpec {
    std::int32_t channels = 1;
    std::int32_t rate_num = 100;
    std::int32_t rate_den = 1;
    std::int32_t length = 0;
    std::vector<std::int8_t> peaks;  // length x channels x (min, max)
};

inline std::vector<std::uint8_t> peak_file(const FileSpec& s) {
    std::vector<std::uint8_t> b;
    put_u32(b, 7);
    put_u32(b, static_cast<std::uint32_t>(s.channels));
    put_u32(b, static_cast<std::uint32_t>(s.rate_num));
    put_u32(b, static_cast<std::uint32_t>(s.rate_den));
    put_u32(b, 9);
    put_u32(b, static_cast<std::uint32_t>(s.length));
    for (auto v : s.peaks) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

inline void add_colours(std::vector<std::uint8_t>& b, std::uint32_t count, const std::vector<std::uint8_t>& rgb,
                        const char* tag = "CLRS") {
    b.insert(b.end(), tag, tag + 4);
    put_u32(b, count);
    b.insert(b.end(), rgb.begin(), rgb.end());
}

// A mono track of n peaks: a slow triangle so neighbouring peaks differ.
inline FileSpec mono_track(std::int32_t n, std::int32_t rate = 100) {
    FileSpec s;
    s.rate_num = rate;
    s.length = n;
    for (std::int32_t j = 0; j < n; ++j) {
        const int v = 20 + (j * 7) % 100;
        s.peaks.push_back(static_cast<std::int8_t>(-v));
        s.peaks.push_back(static_cast<std::int8_t>(v * 9 / 10));
    }
    return s;
}

inline std::vector<std::uint8_t> beatgrid_file(const std::vector<yrp_wire::BeatgridMarker>& markers) {
    return *core::msgpack::encode([&](core::msgpack::Writer& w) {
        w.map_header(3);
        w.str("Hash");
        w.array_header(32);
        for (int i = 0; i < 32; ++i) w.uint(0);
        w.str("Total");
        w.uint(0);
        w.str("Markers");
        w.array_header(static_cast<std::uint32_t>(markers.size()));
        for (const auto& m : markers) {
            w.map_header(4);
            w.str("Bpm");
            w.f32(m.bpm);
            w.str("Position");
            w.f32(m.position);
            w.str("Terminal");
            w.boolean(m.terminal);
            w.str("BeatsToNext");
            w.uint(m.beats_to_next);
        }
    });
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline const std::string kKeyA = "0123456789abcdef0123456789abcdef";
inline const std::string kKeyB = "fedcba9876543210fedcba9876543210";

}  // namespace nv::waveform::test
