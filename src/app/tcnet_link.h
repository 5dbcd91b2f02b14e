#pragma once
// The TCNet master as the network thread's service, reading deck processing's TCNet updates from
// one single-producer ring; processing only pushes while the master's running flag is set.
#include <cstddef>
#include <memory>

#include "async/service_args.h"
#include "showctl/tcnet/master_state.h"

namespace nv::app {

// Updates the ring holds at most; deck processing's pushes beyond it are refused and counted.
inline constexpr std::size_t kTcnetQueueCapacity = 1024;

struct TcnetLink {
    std::shared_ptr<showctl::tcnet::TcnetFeed> processing_feed;  // for deck processing, its one producer
    async::ServiceBody<async::TcnetArgs> service;                // for the network thread's Services
};

TcnetLink make_tcnet_link();

}  // namespace nv::app
