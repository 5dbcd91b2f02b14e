#pragma once
// The one item of the channel that feeds the YRP processing thread. Both roads (network listener
// and local shared-memory reader) only decode and forward; the processing thread decides which deck
// an event belongs to, telling the roads apart by `source_id` alone.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nv::msg {

// Source id of every event of the local road, shown as "Local": 255.255.255.255, which no
// datagram carries as its sender (the kernel drops a limited-broadcast source), so no network
// sender shares it.
inline constexpr std::uint32_t kLocalSourceId = 0xFFFFFFFF;

namespace yrp_event {

struct Time {
    double position = 0.0;   // seconds into the track
    double position2 = 0.0;  // the deck's position in beats, as the sender reports it
    double pitch = 1.0;
    double normalized_position = 0.0;
    double bpm = 0.0;
    double length = 0.0;
    float eq_low = 0.0F;
    float eq_mid = 0.0F;
    float eq_high = 0.0F;
    std::uint8_t player = 0;
    std::uint8_t beat = 0;  // beat within the bar
    std::optional<std::uint8_t> ord;
    bool operator==(const Time&) const = default;
};

struct Metadata {
    std::uint8_t player = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string file_path;
    bool operator==(const Metadata&) const = default;
};

struct Mixer {
    double upfader_a = 0.0;
    double upfader_b = 0.0;
    double upfader_c = 0.0;
    double upfader_d = 0.0;
    double upfader_e = 0.0;
    double upfader_f = 0.0;
    double crossfader = 0.0;
    std::uint8_t serato_active = 0;
    std::string app_state;

    // Fader f = 1..6 (upfader_a..upfader_f).
    double upfader(int f) const {
        switch (f) {
            case 1:
                return upfader_a;
            case 2:
                return upfader_b;
            case 3:
                return upfader_c;
            case 4:
                return upfader_d;
            case 5:
                return upfader_e;
            case 6:
                return upfader_f;
            default:
                return 0.0;
        }
    }
    bool operator==(const Mixer&) const = default;
};

struct WaveformReady {
    std::string hash;
    bool operator==(const WaveformReady&) const = default;
};
struct BeatgridReady {
    std::string hash;
    bool operator==(const BeatgridReady&) const = default;
};
struct CuesReady {
    std::string hash;
    bool operator==(const CuesReady&) const = default;
};
struct SourceSeen {
    std::string address;
    bool operator==(const SourceSeen&) const = default;
};
struct WaveformRequest {
    std::uint8_t player = 0;
    bool operator==(const WaveformRequest&) const = default;
};
struct Chat {
    std::vector<std::uint8_t> envelope;
    bool operator==(const Chat&) const = default;
};
struct DeckEvent {
    std::uint8_t player = 0;
    std::string name;
    std::vector<double> values;
    bool operator==(const DeckEvent&) const = default;
};

}  // namespace yrp_event

using YrpEventKind = std::variant<yrp_event::Time, yrp_event::Metadata, yrp_event::Mixer, yrp_event::WaveformReady,
                                  yrp_event::BeatgridReady, yrp_event::CuesReady, yrp_event::SourceSeen,
                                  yrp_event::WaveformRequest, yrp_event::Chat, yrp_event::DeckEvent>;

struct YrpEvent {
    std::uint32_t source_id = 0;  // sender's IPv4 address as a big-endian number, or kLocalSourceId
    YrpEventKind kind;
    // Steady-clock instant (ns) the datagram or record was taken in; 0 when not known. A position
    // belongs to that instant, however long the event then waits to be processed.
    std::int64_t received_ns = 0;
};

}  // namespace nv::msg
