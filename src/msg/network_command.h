#pragma once
// The commands of the network thread. The variant index is the command's tag (0 to 46);
// the order is fixed. No command carries a reply: senders learn nothing of the outcome.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "msg/osc_message.h"
#include "msg/web_event.h"

namespace nv::msg {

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

// Each Publish command is the web event it turns into.

struct StartYrpListener {
    std::string listen_ip;
    std::uint16_t port = 0;
    bool multicast = false;
    std::uint8_t mode = 1;  // 0 Off, 1 Listen, 2 Broadcast
    bool operator==(const StartYrpListener&) const = default;
};
struct StartOscListener {
    std::string listen_address;
    std::uint16_t port = 0;
    bool operator==(const StartOscListener&) const = default;
};
struct StartArtnetListener {
    std::string listen_address;  // empty = all interfaces
    std::uint16_t subnet = 0;
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    bool operator==(const StartArtnetListener&) const = default;
};
struct StartSacnListener {
    std::string listen_address;  // empty = all interfaces
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;
    bool operator==(const StartSacnListener&) const = default;
};
struct SendUdp {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> multicast_group;
    std::vector<std::uint8_t> payload;
    bool operator==(const SendUdp&) const = default;
};
struct SendOsc {
    OscMessage message;
    bool operator==(const SendOsc&) const = default;
};
struct SendOscTo {
    OscMessage message;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const SendOscTo&) const = default;
};
struct SendArtnetTimecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    double frame_rate = 0;
    bool operator==(const SendArtnetTimecode&) const = default;
};
struct SendArtnetDmx {
    std::uint16_t universe = 0;
    std::uint16_t channel = 0;  // slot index counted from 0
    std::uint8_t value = 0;
    bool operator==(const SendArtnetDmx&) const = default;
};
struct SendSacn {
    SacnCommand command;
    bool operator==(const SendSacn&) const = default;
};
struct StartWebServer {
    std::uint16_t port = 0;
    bool operator==(const StartWebServer&) const = default;
};
struct StopWebServer {
    bool operator==(const StopWebServer&) const = default;
};
struct StartAmbrel {
    bool regenerate = false;
    bool operator==(const StartAmbrel&) const = default;
};
struct StopAmbrel {
    bool operator==(const StopAmbrel&) const = default;
};
using PublishTimecode = web::Timecode;
using PublishCue = web::Cue;
using PublishChat = web::Chat;
using PublishDeck = web::Deck;
using PublishMode = web::Mode;
struct SetAmbrelMode {
    std::uint8_t mode = 0;
    bool operator==(const SetAmbrelMode&) const = default;
};
struct SetAmbrelRole {
    std::uint8_t role = 0;
    bool operator==(const SetAmbrelRole&) const = default;
};
struct SetLiveTrackInfo {
    std::vector<std::uint8_t> levels;
    bool operator==(const SetLiveTrackInfo&) const = default;
};
struct SetDeckTitles {
    std::vector<std::string> titles;
    bool operator==(const SetDeckTitles&) const = default;
};
using PublishTrack = web::Track;
struct SetOscTarget {
    std::optional<std::string> host;
    std::uint16_t port = 0;
    bool operator==(const SetOscTarget&) const = default;
};
struct SetArtnetBindAddress {
    std::string address;
    bool operator==(const SetArtnetBindAddress&) const = default;
};
struct SetArtnetEnabled {
    bool enabled = false;
    bool operator==(const SetArtnetEnabled&) const = default;
};
struct EnableLink {
    bool operator==(const EnableLink&) const = default;
};
struct DisableLink {
    bool operator==(const DisableLink&) const = default;
};
struct SetLinkTempo {
    double beat = 0;
    double bpm = 0;
    bool operator==(const SetLinkTempo&) const = default;
};
struct StartTcnet {
    std::string bind_address;
    bool operator==(const StartTcnet&) const = default;
};
struct StopTcnet {
    bool operator==(const StopTcnet&) const = default;
};
struct StopYrpListener {
    bool operator==(const StopYrpListener&) const = default;
};
struct StopOscListener {
    bool operator==(const StopOscListener&) const = default;
};
struct StopArtnetListener {
    bool operator==(const StopArtnetListener&) const = default;
};
struct StopSacnListener {
    bool operator==(const StopSacnListener&) const = default;
};
struct StopAllTasks {
    bool operator==(const StopAllTasks&) const = default;
};
struct SendWaveformData {
    std::string hash;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const SendWaveformData&) const = default;
};
struct SendYrpLeaderPacket {
    std::uint8_t live_deck = 0;
    double position = 0;
    std::string project;
    bool operator==(const SendYrpLeaderPacket&) const = default;
};
struct SetMa3Command {
    std::optional<std::string> template_text;  // `template` is a keyword here
    bool operator==(const SetMa3Command&) const = default;
};
struct SendMa3Bpm {
    double bpm = 0;
    bool operator==(const SendMa3Bpm&) const = default;
};
struct SetMa3Target {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const SetMa3Target&) const = default;
};
struct SetMa3BaseAddress {
    std::string address;
    bool operator==(const SetMa3BaseAddress&) const = default;
};
struct SetMa3Enabled {
    bool enabled = false;
    bool operator==(const SetMa3Enabled&) const = default;
};
struct SubmitFeedback {
    std::string message;
    std::string email;
    bool operator==(const SubmitFeedback&) const = default;
};
struct FlushSavedFeedback {
    bool operator==(const FlushSavedFeedback&) const = default;
};
struct LaunchScreenShare {
    bool operator==(const LaunchScreenShare&) const = default;
};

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

}  // namespace nv::msg
