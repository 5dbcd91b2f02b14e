#pragma once
// The YRP listener, the leader packet sender and the waveform sender as the network thread's
// service bodies. One set per network thread: the leader throttle, the transfers in flight and
// the listen subnet live as long as the returned functions.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async/service_args.h"
#include "core/channel.h"
#include "core/clock.h"
#include "msg/network_command.h"
#include "msg/yrp_event.h"
#include "yrp/event_ring.h"

namespace nv::yrp {

struct YrpServiceOptions {
    // Where the track cache lives; settings::user_config_dir when empty.
    std::function<std::optional<std::filesystem::path>()> config_dir;
    const core::Clock* clock = nullptr;  // the system clock when null
    std::chrono::steady_clock::duration join_period = std::chrono::seconds(5);
    std::chrono::steady_clock::duration waveform_gap = std::chrono::milliseconds(8);
    // The deck-events consumer's ring for the datagrams' events; without it they reach `events`
    // through the files pool.
    std::shared_ptr<YrpEventRing> ring;
};

struct YrpServices {
    async::ServiceBody<msg::cmd::StartYrpListener> listener;
    std::function<boost::asio::awaitable<void>(msg::cmd::SendYrpLeaderPacket, async::UdpSocketRef)> send_leader_packet;
    // The request and the cached file's bytes.
    std::function<boost::asio::awaitable<void>(msg::cmd::SendWaveformData, std::vector<std::uint8_t>,
                                               async::UdpSocketRef)>
        send_waveform_packet;
};

YrpServices make_yrp_services(core::Sender<msg::YrpEvent> events, YrpServiceOptions options = {});

}  // namespace nv::yrp
