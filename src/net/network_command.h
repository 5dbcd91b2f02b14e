#pragma once
// The commands of the network thread. The variant index is the command's tag (0 to 46);
// the order is fixed. No command carries a reply: senders learn nothing of the outcome.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/osc_message.h"

namespace nv::net {

// One request to the sACN sender task.
namespace sacn {
struct SetChannels {
    std::vector<std::uint8_t> values;
    std::uint16_t universe = 0;
    std::uint16_t first_channel = 1;  // 1-based
    bool operator==(const SetChannels&) const = default;
};
struct SetDestination {
    std::uint16_t universe = 0;
    std::optional<std::uint32_t> destination;  // IPv4, host order; none = back to multicast
    bool operator==(const SetDestination&) const = default;
};
struct StopUniverse {
    std::uint16_t universe = 0;
    bool operator==(const StopUniverse&) const = default;
};
struct SetInterface {
    std::optional<std::uint32_t> interface;  // IPv4, host order
    bool operator==(const SetInterface&) const = default;
};
}  // namespace sacn

using SacnCommand = std::variant<sacn::SetChannels, sacn::SetDestination, sacn::StopUniverse, sacn::SetInterface>;

namespace cmd {

struct StartYrpListener {
    std::string listen_ip;
    std::uint16_t port = 0;
    bool multicast = false;
    std::uint8_t mode = 1;  // 0 Off, 1 Listen, 2 Broadcast
};
struct StartOscListener {
    std::string listen_address;
    std::uint16_t port = 0;
};
struct StartArtnetListener {
    std::string listen_address;  // empty = all interfaces
    std::uint16_t subnet = 0;
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
};
struct StartSacnListener {
    std::string listen_address;  // empty = all interfaces
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
};
struct SendUdp {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> multicast_group;
    std::vector<std::uint8_t> payload;
};
struct SendOsc {
    OscMessage message;
};
struct SendOscTo {
    OscMessage message;
    std::string host;
    std::uint16_t port = 0;
};
struct SendArtnetTimecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    double frame_rate = 0;
};
struct SendArtnetDmx {
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;  // slot index counted from 0
    std::uint8_t value = 0;
};
struct SendSacn {
    SacnCommand command;
};
struct StartWebServer {
    std::uint16_t port = 0;
};
struct StopWebServer {};
struct StartAmbrel {
    bool regenerate = false;
};
struct StopAmbrel {};
struct PublishTimecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    double frame_rate = 0;
};
struct PublishCue {
    std::string name;
    std::uint32_t time = 0;
    bool beat = false;
};
struct PublishChat {
    std::vector<std::uint8_t> envelope;
};
struct PublishDeck {
    std::uint8_t deck = 0;  // 1 to 6
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    float fps = 0;
    double elapsed = 0;
    double remaining = 0;
    std::string title;
    std::string artist;
};
struct PublishMode {
    std::uint8_t mode = 0;  // 0 Big Display, 1 Deck Grid
};
struct SetAmbrelMode {
    std::uint8_t mode = 0;
};
struct SetAmbrelRole {
    std::uint8_t role = 0;
};
struct SetLiveTrackInfo {
    std::vector<std::uint8_t> levels;
};
struct SetDeckTitles {
    std::vector<std::string> titles;
};
struct PublishTrack {
    std::string title;
    std::string artist;
    std::optional<double> elapsed;
    std::optional<double> remaining;
};
struct SetOscTarget {
    std::optional<std::string> host;
    std::uint16_t port = 0;
};
struct SetArtnetBindAddress {
    std::string address;
};
struct SetArtnetEnabled {
    bool enabled = false;
};
struct EnableLink {};
struct DisableLink {};
struct SetLinkTempo {
    double beat = 0;
    double bpm = 0;
};
struct StartTcnet {
    std::string bind_address;
};
struct StopTcnet {};
struct StopYrpListener {};
struct StopOscListener {};
struct StopArtnetListener {};
struct StopSacnListener {};
struct StopAllTasks {};
struct SendWaveformData {
    std::string hash;
    std::string host;
    std::uint16_t port = 0;
};
struct SendYrpLeaderPacket {
    std::uint8_t live_deck = 0;
    double position = 0;
    std::string project;
};
struct SetMa3Command {
    std::optional<std::string> template_text;  // `template` is a keyword here
};
struct SendMa3Bpm {
    double bpm = 0;
};
struct SetMa3Target {
    std::string host;
    std::uint16_t port = 0;
};
struct SetMa3BaseAddress {
    std::string address;
};
struct SetMa3Enabled {
    bool enabled = false;
};
struct SubmitFeedback {
    std::string message;
    std::string email;
};
struct FlushSavedFeedback {};
struct LaunchScreenShare {};

}  // namespace cmd

using NetworkCommand =
    std::variant<cmd::StartYrpListener, cmd::StartOscListener, cmd::StartArtnetListener, cmd::StartSacnListener,
                 cmd::SendUdp, cmd::SendOsc, cmd::SendOscTo, cmd::SendArtnetTimecode, cmd::SendArtnetDmx, cmd::SendSacn,
                 cmd::StartWebServer, cmd::StopWebServer, cmd::StartAmbrel, cmd::StopAmbrel, cmd::PublishTimecode,
                 cmd::PublishCue, cmd::PublishChat, cmd::PublishDeck, cmd::PublishMode, cmd::SetAmbrelMode,
                 cmd::SetAmbrelRole, cmd::SetLiveTrackInfo, cmd::SetDeckTitles, cmd::PublishTrack, cmd::SetOscTarget,
                 cmd::SetArtnetBindAddress, cmd::SetArtnetEnabled, cmd::EnableLink, cmd::DisableLink, cmd::SetLinkTempo,
                 cmd::StartTcnet, cmd::StopTcnet, cmd::StopYrpListener, cmd::StopOscListener, cmd::StopArtnetListener,
                 cmd::StopSacnListener, cmd::StopAllTasks, cmd::SendWaveformData, cmd::SendYrpLeaderPacket,
                 cmd::SetMa3Command, cmd::SendMa3Bpm, cmd::SetMa3Target, cmd::SetMa3BaseAddress, cmd::SetMa3Enabled,
                 cmd::SubmitFeedback, cmd::FlushSavedFeedback, cmd::LaunchScreenShare>;

static_assert(std::variant_size_v<NetworkCommand> == 47);

inline std::uint8_t tag_of(const NetworkCommand& c) { return static_cast<std::uint8_t>(c.index()); }

}  // namespace nv::net
