#pragma once
// The services the network thread starts, stops and feeds. Each is reached through one
// narrow entry here; the program registers the real ones, `stub_services()` stands in for
// those not built yet. What the entries take and give is the contract in async/service_args.h,
// which the services see without seeing this module.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async/channel.h"
#include "async/service_args.h"
#include "msg/network_command.h"

namespace nv::net {

// Runs at `now`, appends the commands due then, and returns when it wants to run next.
using TimecodeTick = std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point now,
                                                                         std::vector<msg::NetworkCommand>& out)>;

struct Services {
    // Services end when stop is requested on their token (the network thread asks on its way down too).
    async::ServiceBody<msg::cmd::StartYrpListener> yrp_listener;
    async::ServiceBody<msg::cmd::StartOscListener> osc_listener;
    async::ServiceBody<msg::cmd::StartArtnetListener> artnet_listener;
    async::ServiceBody<msg::cmd::StartSacnListener> sacn_listener;
    async::ServiceBody<async::TcnetArgs> tcnet_master;
    async::ServiceBody<async::WebServerArgs> web_server;
    async::ServiceBody<async::RelayArgs> relay_client;
    // Runs for the thread's life; ends when every command sender is gone.
    std::function<boost::asio::awaitable<void>(async::AsyncReceiver<msg::SacnCommand>)> sacn_sender;
    // Art-Net output commands (timecode, DMX, bind address, enable).
    std::function<boost::asio::awaitable<void>(msg::NetworkCommand, async::UdpSocketRef send_socket)> artnet_output;
    // The request and the cached file's bytes.
    std::function<boost::asio::awaitable<void>(msg::cmd::SendWaveformData, std::vector<std::uint8_t>,
                                               async::UdpSocketRef)>
        send_waveform_packet;
    std::function<boost::asio::awaitable<void>(msg::cmd::SendYrpLeaderPacket, async::UdpSocketRef)>
        send_yrp_leader_packet;
    std::function<boost::asio::awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>>()> start_link;
    // Runs on the blocking pool.
    std::function<std::string(bool regenerate)> load_or_create_room_code;
    async::Job lookup_public_site;
    std::function<boost::asio::awaitable<void>(async::FeedbackRecord)> submit_feedback;
    async::Job flush_saved_feedback;
    async::Job launch_screen_share;
    // Frame-cadence timer: runs for the thread's life; the commands it returns are carried out in
    // order, as if they had come through the command channel.
    TimecodeTick timecode_tick;
};

// Stand-ins that log what they are asked; listeners wait for their stop.
Services stub_services();

// Fills every empty entry of `services` with its stand-in.
Services with_stubs(Services services);

}  // namespace nv::net
