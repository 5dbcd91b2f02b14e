#include "app/tcnet_link.h"

#include "showctl/tcnet/master.h"

namespace nv::app {
namespace {

// Runs on the real-time network thread.
boost::asio::awaitable<async::ServiceResult> run_master(async::TcnetArgs args, std::stop_token stop,
                                                        std::shared_ptr<showctl::tcnet::TcnetFeed> updates) {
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
    // Bounded: updates pushed while no master reads them are refused instead of piling up.
    auto feed = std::make_shared<showctl::tcnet::TcnetFeed>(kTcnetQueueCapacity);
    TcnetLink link;
    link.processing_feed = feed;
    // Runs of the master follow one another on the network thread, so the ring keeps one consumer.
    link.service = [feed](async::TcnetArgs args, std::stop_token stop) {
        return run_master(std::move(args), std::move(stop), feed);
    };
    return link;
}

}  // namespace nv::app
