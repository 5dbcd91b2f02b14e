#include "showctl/tcnet/packets.h"

#include <algorithm>
#include <cstring>

#include "core/saturate_cast.h"

namespace nv::showctl::tcnet {

namespace {

constexpr std::string_view kVendorName = "PIONEER DJ CORP";
constexpr std::string_view kDeviceName = "PRODJLINK BRIDGE";
constexpr std::string_view kLayerName = "CDJ-3000";
constexpr std::string_view kMixerName = "DJM-BRIDGE";
constexpr std::uint8_t kNodeTypeMaster = 2;
constexpr std::uint8_t kNodeTypeAuto = 1;
constexpr std::uint8_t kNodeTypeSlave = 4;
constexpr std::uint8_t kSmpteMode = 30;
constexpr std::uint16_t kApplicationMagic = 2748;

void put_u16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Fixed-width text: copied up to the field's width, the rest stays zero.
void put_text(std::span<std::uint8_t> out, std::size_t at, std::size_t width, std::string_view text) {
    std::memcpy(out.data() + at, text.data(), std::min(width, text.size()));
}

std::uint16_t get_u16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

void put_header(TcnetNode& node, const core::Clock& clock, std::uint8_t type, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    put_u16(out, 0, kNodeId);
    out[2] = 3;
    out[3] = 5;
    put_text(out, 4, 3, "TCN");
    out[7] = type;
    put_text(out, 8, 8, kNodeName);
    out[16] = node.take_sequence();
    out[17] = kNodeTypeMaster;
    put_u16(out, 18, 7);
    put_u32(out, 20, timestamp_micros(clock.system_now()));
}

std::array<char, 8> node_name_at(std::span<const std::uint8_t> in) {
    std::array<char, 8> name{};
    std::memcpy(name.data(), in.data() + 8, name.size());
    return name;
}

// Decodes one character at `i`, advancing it; malformed input yields U+FFFD for one byte.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    }
    if (len != 0) {
        bool ok = true;
        for (std::size_t k = 1; k < len && ok; ++k) {
            const int c = cont(k);
            if (c < 0)
                ok = false;
            else
                cp = (cp << 6) | static_cast<char32_t>(c);
        }
        if (ok && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
            i += len;
            return cp;
        }
    }
    ++i;
    return U'\uFFFD';
}

}  // namespace

std::uint32_t timestamp_micros(std::chrono::system_clock::time_point wall) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count();
    if (us < 0) return 0;
    return static_cast<std::uint32_t>(us % 1'000'000);
}

std::uint32_t bpm_field(double bpm) { return core::saturate_cast<std::uint32_t>(bpm * 100.0); }

void write_utf32_text(std::string_view text, std::span<std::uint8_t, 4 * kMaxTextChars> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::size_t i = 0;
    for (std::size_t n = 0; n < kMaxTextChars && i < text.size(); ++n)
        put_u32(out, 4 * n, static_cast<std::uint32_t>(next_char(text, i)));
}

void build_opt_in(TcnetNode& node, const core::Clock& clock, std::uint16_t node_count,
                  std::span<std::uint8_t, kOptInSize> out) {
    put_header(node, clock, message_type::kOptIn, out);
    put_u16(out, 24, node_count);
    put_u16(out, 26, node.listener_port);
    const auto up = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - node.start_instant).count();
    put_u16(out, 28, static_cast<std::uint16_t>(std::max<std::int64_t>(up, 0) % 43'200));
    put_text(out, 32, 16, kVendorName);
    put_text(out, 48, 16, kDeviceName);
    out[64] = 3;
}

void build_status(TcnetNode& node, const core::Clock& clock, std::uint16_t node_count, const RoutedSources& sources,
                  std::span<std::uint8_t, kStatusSize> out) {
    put_header(node, clock, message_type::kStatus, out);
    put_u16(out, 24, node_count);
    put_u16(out, 26, node.listener_port);
    for (int n = 0; n < kRoutedLayers; ++n) {
        const TcnetSource& s = *sources[n];
        const bool active = s.active();
        out[34 + n] = active ? static_cast<std::uint8_t>(n + 1) : 0;
        out[42 + n] = s.layer_state;
        if (n >= 4 && active) put_u32(out, 50 + 4 * n, 1);
        // Layers A and B are named only while they carry something; the others always.
        if (n < 4 || n == 6 || active) put_text(out, 172 + 16 * n, 16, kLayerName);
    }
    out[83] = kSmpteMode;
    put_text(out, 120, 16, kDeviceName);
}

void build_metrics(TcnetNode& node, const core::Clock& clock, std::uint8_t layer, const TcnetSource& source,
                   std::span<std::uint8_t, kMetricsSize> out) {
    put_header(node, clock, message_type::kData, out);
    out[24] = data_type::kMetrics;
    out[25] = layer;
    out[27] = source.layer_state;
    out[29] = 2;
    out[31] = source.beat_marker;
    put_u32(out, 32, source.length_ms);
    put_u32(out, 36, source.position_ms);
    put_u32(out, 40, source.speed);
    out[45] = kSmpteMode;
    put_u32(out, 57, source.beat_marker);
    put_u32(out, 112, bpm_field(source.bpm));
    put_u16(out, 116, 32768);
    put_u32(out, 118, 1);
}

void build_metadata(TcnetNode& node, const core::Clock& clock, std::uint8_t layer, const TcnetSource& source,
                    std::span<std::uint8_t, kMetadataSize> out) {
    put_header(node, clock, message_type::kData, out);
    out[24] = data_type::kMetadata;
    out[25] = layer;
    write_utf32_text(source.artist, out.subspan<29, 4 * kMaxTextChars>());
    write_utf32_text(source.title, out.subspan<285, 4 * kMaxTextChars>());
    put_u32(out, 543, 1);
}

void build_mixer(TcnetNode& node, const core::Clock& clock, const MixerLevels& levels,
                 std::span<std::uint8_t, kMixerSize> out) {
    put_header(node, clock, message_type::kData, out);
    out[24] = data_type::kMixer;
    put_text(out, 29, 16, kMixerName);
    out[62] = levels.master;
    out[99] = levels.crossfader;
    for (std::size_t c = 0; c < levels.channels.size(); ++c) out[127 + 24 * c] = levels.channels[c];
}

void build_time(TcnetNode& node, const core::Clock& clock, const RoutedSources& sources,
                std::span<std::uint8_t, kTimeSize> out) {
    put_header(node, clock, message_type::kTime, out);
    for (int n = 0; n < kRoutedLayers; ++n) {
        const TcnetSource& s = *sources[n];
        put_u32(out, 24 + 4 * n, s.position_ms);
        put_u32(out, 56 + 4 * n, s.length_ms);
        out[88 + n] = s.beat_marker;
        out[96 + n] = s.layer_state;
    }
    out[105] = kSmpteMode;
}

ReceivedPacket read_packet(std::span<const std::uint8_t> in) {
    if (in.size() < 8 || in[4] != 'T' || in[5] != 'C' || in[6] != 'N') return std::monostate{};
    switch (in[7]) {
        case message_type::kOptIn:
            if (in.size() < 28 || (in[17] != kNodeTypeSlave && in[17] != kNodeTypeAuto)) break;
            return SlaveOptIn{node_name_at(in), get_u16(in, 26)};
        case message_type::kRequest:
            if (in.size() < 26) break;
            return SlaveRequest{in[24], in[25]};
        case message_type::kApplication:
            if (in.size() < 42 || get_u16(in, 40) != kApplicationMagic) break;
            return SlaveApplicationMessage{node_name_at(in), in.size() >= 46 ? get_u16(in, 44) : std::uint16_t{0}};
        default:
            break;
    }
    return std::monostate{};
}

}  // namespace nv::showctl::tcnet
