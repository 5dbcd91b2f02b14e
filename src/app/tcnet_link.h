#pragma once
// The TCNet master as the network thread's service, reading deck processing's TCNet updates from
// one channel; processing only sends while the master's running flag is set.
#include <cstddef>

#include "async/service_args.h"
#include "core/channel.h"
#include "msg/tcnet_update.h"

namespace nv::app {

// Updates queued for the master at most; deck processing's sends beyond it are dropped.
inline constexpr std::size_t kTcnetQueueCapacity = 1024;

struct TcnetLink {
    core::Sender<msg::TcnetUpdate> processing_sender;  // for deck processing
    async::ServiceBody<async::TcnetArgs> service;      // for the network thread's Services
};

TcnetLink make_tcnet_link();

}  // namespace nv::app
