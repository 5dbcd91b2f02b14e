#include "yrp/services.h"

#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "settings/config_dir.h"
#include "yrp/leader_sender.h"
#include "yrp/listener.h"
#include "yrp/waveform_sender.h"

namespace nv::yrp {

YrpServices make_yrp_services(core::Sender<msg::YrpEvent> events, YrpServiceOptions options) {
    const core::Clock* clock = options.clock ? options.clock : &core::system_clock();
    auto config_dir = options.config_dir ? options.config_dir : [] { return settings::user_config_dir(); };
    auto subnet = std::make_shared<ListenSubnet>();
    auto files = std::make_shared<boost::asio::thread_pool>(1);
    auto throttle = std::make_shared<LeaderSendThrottle>();
    auto in_flight = std::make_shared<TransfersInFlight>();

    YrpServices services;
    services.listener = [=](msg::cmd::StartYrpListener args, std::stop_token stop) {
        YrpListenerContext context;
        context.events = events;
        context.ring = options.ring;
        context.config_dir = config_dir;
        context.clock = clock;
        context.files = files;
        context.subnet = subnet;
        context.join_period = options.join_period;
        return yrp_listener(std::move(args), std::move(stop), std::move(context));
    };
    services.send_leader_packet = [throttle, clock](msg::cmd::SendYrpLeaderPacket args, async::UdpSocketRef socket) {
        return send_yrp_leader_packet(std::move(args), std::move(socket), throttle, *clock);
    };
    services.send_waveform_packet = [in_flight, subnet, gap = options.waveform_gap](msg::cmd::SendWaveformData args,
                                                                                    std::vector<std::uint8_t> data,
                                                                                    async::UdpSocketRef socket) {
        return send_waveform_packet(std::move(args), std::move(data), std::move(socket),
                                    WaveformSenderContext{in_flight, subnet, gap});
    };
    return services;
}

}  // namespace nv::yrp
