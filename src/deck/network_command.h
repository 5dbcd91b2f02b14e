#pragma once
// The network-thread commands that deck processing sends. The network thread owns the full command
// set; it takes these from the deck channel and runs them as its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nv::deck {

namespace network_command {

using OscArg = std::variant<float, std::string>;

struct SendOsc {
    std::string address;
    std::vector<OscArg> args;
    bool operator==(const SendOsc&) const = default;
};
struct SendArtnetTimecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    double frame_rate = 0.0;
    bool operator==(const SendArtnetTimecode&) const = default;
};
struct PublishTimecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    double frame_rate = 0.0;
    bool operator==(const PublishTimecode&) const = default;
};
struct PublishCue {
    std::uint8_t beat_synced = 0;
    std::uint32_t count = 0;
    std::string name;
    bool operator==(const PublishCue&) const = default;
};
struct PublishDeck {
    std::uint8_t deck = 0;
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    double frame_rate = 0.0;
    double elapsed = 0.0;
    double remaining = 0.0;
    std::string title;
    std::string artist;
    bool operator==(const PublishDeck&) const = default;
};
struct SetFaderLevels {
    std::vector<std::uint8_t> levels;  // one per deck in use
    bool operator==(const SetFaderLevels&) const = default;
};
struct SetDeckTitles {
    std::array<std::string, 6> titles;
    bool operator==(const SetDeckTitles&) const = default;
};
struct PublishTrack {
    std::string title;  // at most 128 characters
    std::string artist;
    std::optional<double> elapsed;
    std::optional<double> remaining;
    bool operator==(const PublishTrack&) const = default;
};
struct SetLinkTempo {
    double beat = 0.0;
    double tempo = 0.0;
    bool operator==(const SetLinkTempo&) const = default;
};
struct SendMa3Bpm {
    double bpm = 0.0;
    bool operator==(const SendMa3Bpm&) const = default;
};
struct SendYrpLeaderPacket {
    std::string project_name;
    double position = 0.0;
    std::uint8_t live_deck = 0;
    bool operator==(const SendYrpLeaderPacket&) const = default;
};
struct SendWaveformData {
    std::string hash;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const SendWaveformData&) const = default;
};

}  // namespace network_command

using NetworkCommand =
    std::variant<network_command::SendOsc, network_command::SendArtnetTimecode, network_command::PublishTimecode,
                 network_command::PublishCue, network_command::PublishDeck, network_command::SetFaderLevels,
                 network_command::SetDeckTitles, network_command::PublishTrack, network_command::SetLinkTempo,
                 network_command::SendMa3Bpm, network_command::SendYrpLeaderPacket, network_command::SendWaveformData>;

}  // namespace nv::deck
