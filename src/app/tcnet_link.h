#pragma once
// The TCNet master as the network thread's service, fed with deck processing's TCNet updates. A
// forwarder thread ("deck-tcnet") turns processing's items into the master's; processing only
// sends while the master's running flag is set.
#include <thread>

#include "core/channel.h"
#include "deck/side_channels.h"
#include "net/services.h"
#include "showctl/tcnet/update.h"

namespace nv::app {

showctl::tcnet::TcnetUpdate to_tcnet_update(const deck::TcnetUpdate& update);

struct TcnetLink {
    core::Sender<deck::TcnetUpdate> processing_sender;  // for deck processing
    std::thread forwarder;                              // ends once processing's senders are gone
    net::ServiceBody<net::TcnetArgs> service;           // for the network thread's Services
};

TcnetLink make_tcnet_link();

}  // namespace nv::app
