#include "app/tcnet_link.h"

#include "showctl/tcnet/master.h"

namespace nv::app {
namespace {

boost::asio::awaitable<net::ServiceResult> run_master(net::TcnetArgs args, net::StopReceiver stop,
                                                      core::Receiver<msg::TcnetUpdate> updates) {
    showctl::tcnet::TcnetMasterConfig config;
    config.bind_address = std::move(args.bind_address);
    config.updates = std::move(updates);
    config.stop_requested = [stop = std::move(stop)]() mutable {
        auto item = stop.try_recv();
        return item.has_value() || item.error() == core::RecvError::Disconnected;
    };
    config.shared = showctl::tcnet::TcnetShared{args.routing, args.live_deck};
    co_return co_await showctl::tcnet::run_tcnet_master(std::move(config));
}

}  // namespace

TcnetLink make_tcnet_link() {
    auto [tx, rx] = core::make_channel<msg::TcnetUpdate>();
    TcnetLink link;
    link.processing_sender = std::move(tx);
    // Each run of the master reads the same queue through its own clone.
    link.service = [updates = std::move(rx)](net::TcnetArgs args, net::StopReceiver stop) {
        return run_master(std::move(args), std::move(stop), updates);
    };
    return link;
}

}  // namespace nv::app
