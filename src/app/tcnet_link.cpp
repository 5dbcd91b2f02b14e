#include "app/tcnet_link.h"

#include "showctl/tcnet/master.h"

namespace nv::app {
namespace {

boost::asio::awaitable<async::ServiceResult> run_master(async::TcnetArgs args, std::stop_token stop,
                                                        core::Receiver<msg::TcnetUpdate> updates) {
    showctl::tcnet::TcnetMasterConfig config;
    config.bind_address = std::move(args.bind_address);
    config.updates = std::move(updates);
    config.stop = std::move(stop);
    config.shared =
        showctl::tcnet::TcnetShared{args.routing, args.live_deck, std::move(args.clock), std::move(args.clock_origin)};
    co_return co_await showctl::tcnet::run_tcnet_master(std::move(config));
}

}  // namespace

TcnetLink make_tcnet_link() {
    // Bounded: updates sent while no master reads them are dropped instead of piling up.
    auto [tx, rx] = core::make_bounded_channel<msg::TcnetUpdate>(kTcnetQueueCapacity);
    TcnetLink link;
    link.processing_sender = std::move(tx);
    // Each run of the master reads the same queue through its own clone.
    link.service = [updates = std::move(rx)](async::TcnetArgs args, std::stop_token stop) {
        return run_master(std::move(args), std::move(stop), updates);
    };
    return link;
}

}  // namespace nv::app
