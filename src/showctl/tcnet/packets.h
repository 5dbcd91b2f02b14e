#pragma once
// TCNet 3.5 packets as the master builds and reads them; our own code, as Debian packages no
// TCNet library. Builders are pure: they fill a caller-owned buffer from the node state and
// layer sources and advance the node's sequence.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock.h"

namespace nv::showctl::tcnet {

inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kOptInSize = 68;
inline constexpr std::size_t kStatusSize = 300;
inline constexpr std::size_t kMetricsSize = 122;
inline constexpr std::size_t kMetadataSize = 548;
inline constexpr std::size_t kMixerSize = 270;
inline constexpr std::size_t kTimeSize = 154;

inline constexpr std::uint16_t kNodeId = 0xFF55;
inline constexpr std::string_view kNodeName = "DADOZA84";
inline constexpr std::uint16_t kDefaultListenerPort = 65100;
inline constexpr int kLayerCount = 8;    // layer 8 never carries a source
inline constexpr int kRoutedLayers = 7;  // L1-L4, A, B, M
inline constexpr std::size_t kMaxTextChars = 64;

namespace message_type {
inline constexpr std::uint8_t kOptIn = 2;
inline constexpr std::uint8_t kStatus = 5;
inline constexpr std::uint8_t kRequest = 20;
inline constexpr std::uint8_t kApplication = 30;
inline constexpr std::uint8_t kData = 200;
inline constexpr std::uint8_t kTime = 254;
}  // namespace message_type

namespace data_type {
inline constexpr std::uint8_t kMetrics = 2;
inline constexpr std::uint8_t kMetadata = 4;
inline constexpr std::uint8_t kMixer = 150;
}  // namespace data_type

namespace layer_state {
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kPlaying = 3;
inline constexpr std::uint8_t kPaused = 5;
}  // namespace layer_state

struct TcnetNode {
    std::chrono::steady_clock::time_point start_instant{};
    std::uint16_t listener_port = kDefaultListenerPort;
    std::uint8_t sequence = 0;

    // One counter for every packet kind; wraps from 255 to 0.
    std::uint8_t take_sequence() { return sequence++; }
};

struct TcnetSource {
    std::string artist;
    std::string title;
    double bpm = 0.0;
    std::uint32_t position_ms = 0;
    std::uint32_t length_ms = 0;
    std::uint32_t speed = 32768;
    std::uint32_t last_position_ms = 0;
    std::uint8_t beat_marker = 0;
    std::uint8_t layer_state = layer_state::kIdle;
    std::uint8_t stall_count = 0;

    bool active() const { return bpm > 0.0 || !title.empty(); }
};

// Sources of layers 1 to 7 in order; never null.
using RoutedSources = std::array<const TcnetSource*, kRoutedLayers>;

struct MixerLevels {
    std::uint8_t master = 255;
    std::uint8_t crossfader = 127;
    std::array<std::uint8_t, 4> channels{};
};

// Microseconds within the current UTC second; 0 before 1970.
std::uint32_t timestamp_micros(std::chrono::system_clock::time_point wall);

// BPM times 100, truncated and clamped to the 32-bit range (NaN gives 0).
std::uint32_t bpm_field(double bpm);

// Writes up to 64 characters of UTF-8 `text` as UTF-32LE into `out` (256 bytes), zero-padded.
// Malformed UTF-8 becomes U+FFFD, one character per bad byte.
void write_utf32_text(std::string_view text, std::span<std::uint8_t, 4 * kMaxTextChars> out);

void build_opt_in(TcnetNode& node, const core::Clock& clock, std::uint16_t node_count,
                  std::span<std::uint8_t, kOptInSize> out);
void build_status(TcnetNode& node, const core::Clock& clock, std::uint16_t node_count, const RoutedSources& sources,
                  std::span<std::uint8_t, kStatusSize> out);
void build_metrics(TcnetNode& node, const core::Clock& clock, std::uint8_t layer, const TcnetSource& source,
                   std::span<std::uint8_t, kMetricsSize> out);
void build_metadata(TcnetNode& node, const core::Clock& clock, std::uint8_t layer, const TcnetSource& source,
                    std::span<std::uint8_t, kMetadataSize> out);
void build_mixer(TcnetNode& node, const core::Clock& clock, const MixerLevels& levels,
                 std::span<std::uint8_t, kMixerSize> out);
void build_time(TcnetNode& node, const core::Clock& clock, const RoutedSources& sources,
                std::span<std::uint8_t, kTimeSize> out);

// What the master reads from slaves.
struct SlaveOptIn {
    std::array<char, 8> node_name{};
    std::uint16_t listener_port = 0;
};
struct SlaveRequest {
    std::uint8_t data_type = 0;
    std::uint8_t layer = 0;
};
struct SlaveApplicationMessage {
    std::array<char, 8> node_name{};
    std::uint16_t listener_port = 0;  // 0 when the datagram is too short to carry it
};
using ReceivedPacket = std::variant<std::monostate, SlaveOptIn, SlaveRequest, SlaveApplicationMessage>;

// Classifies a datagram; std::monostate when it is not for the master.
ReceivedPacket read_packet(std::span<const std::uint8_t> datagram);

}  // namespace nv::showctl::tcnet
