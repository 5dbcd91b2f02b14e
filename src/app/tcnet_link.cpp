#include "app/tcnet_link.h"

#include "core/log.h"
#include "showctl/tcnet/master.h"

namespace nv::app {
namespace {

namespace in = deck::tcnet_update;
using Out = showctl::tcnet::TcnetUpdate;

boost::asio::awaitable<net::ServiceResult> run_master(net::TcnetArgs args, net::StopReceiver stop,
                                                      core::Receiver<Out> updates) {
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

Out to_tcnet_update(const deck::TcnetUpdate& update) {
    return std::visit(
        [](const auto& u) -> Out {
            using T = std::decay_t<decltype(u)>;
            if constexpr (std::is_same_v<T, in::Track>)
                return Out{Out::Track{u.deck, u.artist, u.title}};
            else if constexpr (std::is_same_v<T, in::Time>)
                return Out{Out::Time{u.deck, u.position, u.length, u.bpm, u.speed, u.beat, u.playing}};
            else
                return Out{Out::Mixer{u.faders, u.crossfader}};
        },
        update);
}

TcnetLink make_tcnet_link() {
    auto [deck_tx, deck_rx] = core::make_channel<deck::TcnetUpdate>();
    auto [out_tx, out_rx] = core::make_channel<Out>();
    TcnetLink link;
    link.processing_sender = std::move(deck_tx);
    link.forwarder = std::thread([from = std::move(deck_rx), to = std::move(out_tx)]() mutable {
        log::set_thread_name("deck-tcnet");
        while (auto u = from.recv()) {
            if (!to.send(to_tcnet_update(*u))) break;
        }
    });
    // Each run of the master reads the same queue through its own clone.
    link.service = [updates = std::move(out_rx)](net::TcnetArgs args, net::StopReceiver stop) {
        return run_master(std::move(args), std::move(stop), updates);
    };
    return link;
}

}  // namespace nv::app
