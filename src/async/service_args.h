#pragma once
// The services the network thread starts, stops and feeds. Each is reached through one
// narrow entry here; the program registers the real ones, `stub_services()` stands in for
// those not built yet. Types that belong to other modules (the deck-event item, the event
// bus, the TCNet update item) never appear here: a service that needs them captures its
// own sender or receiver when it is registered.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "async/channel.h"
#include "async/latest_cell.h"
#include "async/waveform_files.h"
#include "core/seqlock.h"
#include "msg/clock_line.h"
#include "msg/network_command.h"
#include "msg/web_event.h"

namespace nv::net {

using ServiceResult = std::expected<void, std::string>;
using SharedByte = std::shared_ptr<std::atomic<std::uint8_t>>;
using UdpSocketRef = std::shared_ptr<boost::asio::ip::udp::socket>;
using LevelsCell = async::LatestCell<std::optional<std::vector<std::uint8_t>>>;
using TitlesCell = async::LatestCell<std::vector<std::string>>;

using LiveClockRef = std::shared_ptr<const core::Seqlock<msg::ClockLine>>;

struct TcnetArgs {
    std::string bind_address;
    std::shared_ptr<std::atomic<std::uint32_t>> routing;
    SharedByte live_deck;
    // The live deck's playhead; null: every layer carries its deck's last reported position.
    LiveClockRef clock;
    // Timecode seconds at the live deck's position 0 (set-list start plus timecode offset); empty reads 0.
    std::function<double()> clock_origin;
};
struct WebServerArgs {
    std::uint16_t port = 0;
    SharedByte webviewer_mode;
    async::AsyncReceiver<msg::WebEvent> events;
    core::Sender<msg::WebEvent> event_sender;
};
// Runs check_deck_waveform_files as one job on the runtime's blocking pool.
using WaveformChecker = std::function<boost::asio::awaitable<WaveformCheckResult>(
    std::vector<std::string> deck_texts, std::vector<DeckWaveformEntry> previous, std::uint64_t revision)>;

struct RelayArgs {
    std::string room_code;
    SharedByte ambrel_mode;
    SharedByte ambrel_role;
    std::shared_ptr<LevelsCell> on_air_levels;
    std::shared_ptr<TitlesCell> deck_titles;
    async::AsyncReceiver<msg::WebEvent> events;
    core::Sender<msg::WebEvent> event_sender;
    WaveformChecker check_waveforms;
};
// Four named text fields, in this order: name, email, subject, message.
struct FeedbackRecord {
    std::string name, email, subject, message;
};

// The running Link peer.
class LinkPeer {
public:
    virtual ~LinkPeer() = default;
    virtual boost::asio::awaitable<void> disable() = 0;
    // Sets the tempo and forces the beat at the current Link time, then commits.
    virtual void set_tempo(double beat, double bpm) = 0;
};

// Runs at `now`, appends the commands due then, and returns when it wants to run next.
using TimecodeTick = std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point now,
                                                                         std::vector<msg::NetworkCommand>& out)>;

template <typename Args>
using ServiceBody = std::function<boost::asio::awaitable<ServiceResult>(Args, std::stop_token)>;
using Job = std::function<boost::asio::awaitable<void>()>;

struct Services {
    // Services end when stop is requested on their token (the network thread asks on its way down too).
    ServiceBody<msg::cmd::StartYrpListener> yrp_listener;
    ServiceBody<msg::cmd::StartOscListener> osc_listener;
    ServiceBody<msg::cmd::StartArtnetListener> artnet_listener;
    ServiceBody<msg::cmd::StartSacnListener> sacn_listener;
    ServiceBody<TcnetArgs> tcnet_master;
    ServiceBody<WebServerArgs> web_server;
    ServiceBody<RelayArgs> relay_client;
    // Runs for the thread's life; ends when every command sender is gone.
    std::function<boost::asio::awaitable<void>(async::AsyncReceiver<msg::SacnCommand>)> sacn_sender;
    // Art-Net output commands (timecode, DMX, bind address, enable).
    std::function<boost::asio::awaitable<void>(msg::NetworkCommand, UdpSocketRef send_socket)> artnet_output;
    // The request and the cached file's bytes.
    std::function<boost::asio::awaitable<void>(msg::cmd::SendWaveformData, std::vector<std::uint8_t>, UdpSocketRef)>
        send_waveform_packet;
    std::function<boost::asio::awaitable<void>(msg::cmd::SendYrpLeaderPacket, UdpSocketRef)> send_yrp_leader_packet;
    std::function<boost::asio::awaitable<std::expected<std::shared_ptr<LinkPeer>, std::string>>()> start_link;
    // Runs on the blocking pool.
    std::function<std::string(bool regenerate)> load_or_create_room_code;
    Job lookup_public_site;
    std::function<boost::asio::awaitable<void>(FeedbackRecord)> submit_feedback;
    Job flush_saved_feedback;
    Job launch_screen_share;
    // Frame-cadence timer: runs for the thread's life; the commands it returns are carried out in
    // order, as if they had come through the command channel.
    TimecodeTick timecode_tick;
};

// Stand-ins that log what they are asked; listeners wait for their stop.
Services stub_services();

// Fills every empty entry of `services` with its stand-in.
Services with_stubs(Services services);

}  // namespace nv::net
