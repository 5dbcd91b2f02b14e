#pragma once
// A small TCNet reader for tests, written from the packet tables on its own (it shares no code
// with the builders it checks). Fields are read by their table offsets, little-endian.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nv::test::tcnet {

inline std::uint32_t le(std::span<const std::uint8_t> p, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[at + i];
    return v;
}

// Text up to the first zero byte within the field.
inline std::string text(std::span<const std::uint8_t> p, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && p[at + i] != 0; ++i) s += static_cast<char>(p[at + i]);
    return s;
}

// UTF-32LE field back to code points (stops at the first zero unit).
inline std::u32string utf32(std::span<const std::uint8_t> p, std::size_t at) {
    std::u32string s;
    for (std::size_t i = 0; i < 64; ++i) {
        const char32_t c = le(p, at + 4 * i, 4);
        if (c == 0) break;
        s += c;
    }
    return s;
}

struct Header {
    std::uint32_t node_id, major, minor;
    std::string magic;
    std::uint32_t type;
    std::string node_name;
    std::uint32_t seq, node_type, options, timestamp;
};

inline Header header(std::span<const std::uint8_t> p) {
    return Header{le(p, 0, 2),   p[2],  p[3],  text(p, 4, 3), p[7],
                  text(p, 8, 8), p[16], p[17], le(p, 18, 2),  le(p, 20, 4)};
}

struct OptIn {
    std::uint32_t node_count, listener_port, uptime;
    std::string vendor, device;
};
inline OptIn opt_in(std::span<const std::uint8_t> p) {
    return OptIn{le(p, 24, 2), le(p, 26, 2), le(p, 28, 2), text(p, 32, 16), text(p, 48, 16)};
}

struct StatusLayer {
    std::uint32_t source, state, track_id;
    std::string name;
};
struct Status {
    std::uint32_t node_count, listener_port;
    std::array<StatusLayer, 8> layers;
    std::string app_name;
};
inline Status status(std::span<const std::uint8_t> p) {
    Status s{le(p, 24, 2), le(p, 26, 2), {}, text(p, 120, 16)};
    for (std::size_t n = 0; n < 8; ++n)
        s.layers[n] = StatusLayer{p[34 + n], p[42 + n], le(p, 50 + 4 * n, 4), text(p, 172 + 16 * n, 16)};
    return s;
}

// Data packets: DataType at 24, layer at 25.
inline std::uint32_t data_type(std::span<const std::uint8_t> p) { return p[24]; }
inline std::uint32_t data_layer(std::span<const std::uint8_t> p) { return p[25]; }

struct Metrics {
    std::uint32_t layer, state, beat, length, position, speed, beat_number, bpm, pitch, track_id;
};
inline Metrics metrics(std::span<const std::uint8_t> p) {
    return Metrics{p[25],        p[27],        p[31],         le(p, 32, 4),  le(p, 36, 4),
                   le(p, 40, 4), le(p, 57, 4), le(p, 112, 4), le(p, 116, 2), le(p, 118, 4)};
}

struct Metadata {
    std::uint32_t layer;
    std::u32string artist, title;
};
inline Metadata metadata(std::span<const std::uint8_t> p) { return Metadata{p[25], utf32(p, 29), utf32(p, 285)}; }

struct Mixer {
    std::string name;
    std::uint32_t master, crossfader;
    std::array<std::uint32_t, 4> channels;
};
inline Mixer mixer(std::span<const std::uint8_t> p) {
    return Mixer{text(p, 29, 16), p[62], p[99], {p[127], p[151], p[175], p[199]}};
}

struct TimeLayer {
    std::uint32_t position, length, beat, state;
};
inline std::array<TimeLayer, 8> time_layers(std::span<const std::uint8_t> p) {
    std::array<TimeLayer, 8> t{};
    for (std::size_t n = 0; n < 8; ++n)
        t[n] = TimeLayer{le(p, 24 + 4 * n, 4), le(p, 56 + 4 * n, 4), p[88 + n], p[96 + n]};
    return t;
}

// Builds an expected packet from (offset, bytes) runs; every other byte is zero.
struct Run {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};
inline std::vector<std::uint8_t> golden(std::size_t size, const std::vector<Run>& runs) {
    std::vector<std::uint8_t> out(size, 0);
    for (const Run& r : runs)
        for (std::size_t i = 0; i < r.bytes.size(); ++i) out.at(r.offset + i) = r.bytes[i];
    return out;
}
inline std::vector<std::uint8_t> ascii(const std::string& s) { return {s.begin(), s.end()}; }

// A slave's OptIn (NodeType at 17, listener port at 26).
inline std::vector<std::uint8_t> slave_opt_in(std::uint16_t listener_port, std::uint8_t node_type = 4,
                                              std::string name = "SLAVE001", std::size_t size = 68) {
    std::vector<std::uint8_t> p(size, 0);
    p[0] = 0x02;
    p[1] = 0x00;
    p[2] = 3;
    p[3] = 5;
    p[4] = 'T', p[5] = 'C', p[6] = 'N';
    p[7] = 2;
    for (std::size_t i = 0; i < 8 && i < name.size(); ++i) p[8 + i] = static_cast<std::uint8_t>(name[i]);
    p[17] = node_type;
    if (size >= 28) p[26] = listener_port & 0xFF, p[27] = listener_port >> 8;
    return p;
}

inline std::vector<std::uint8_t> slave_request(std::uint8_t data_type, std::uint8_t layer, std::size_t size = 26) {
    std::vector<std::uint8_t> p(size, 0);
    p[4] = 'T', p[5] = 'C', p[6] = 'N';
    p[7] = 20;
    p[17] = 4;
    if (size > 25) p[24] = data_type, p[25] = layer;
    return p;
}

inline std::vector<std::uint8_t> application_message(std::uint16_t listener_port, std::size_t size = 46,
                                                     std::uint16_t magic = 0x0ABC) {
    std::vector<std::uint8_t> p(size, 0);
    p[4] = 'T', p[5] = 'C', p[6] = 'N';
    p[7] = 30;
    for (std::size_t i = 0; i < 8; ++i) p[8 + i] = static_cast<std::uint8_t>("APPNODE1"[i]);
    if (size >= 42) p[40] = magic & 0xFF, p[41] = magic >> 8;
    if (size >= 46) p[44] = listener_port & 0xFF, p[45] = listener_port >> 8;
    return p;
}

}  // namespace nv::test::tcnet
