#pragma once
// The network thread's services from the modules that provide them: the YRP listener and
// senders, the show-control inputs and outputs and the TCNet master, and the slots of the
// diagnostics and the relay client. Slots left empty get the network module's stand-ins.
#include <memory>

#include "async/polled_ring.h"
#include "core/channel.h"
#include "diag/diag_services.h"
#include "msg/tcnet_update.h"
#include "msg/yrp_event.h"
#include "net/services.h"
#include "relay/relay_services.h"
#include "showctl/show_control.h"
#include "yrp/services.h"

namespace nv::bus {
class Mediator;
}

namespace nv::app {

struct NetworkServices {
    net::Services services;                                              // for net::start_network_thread
    std::shared_ptr<async::PolledRing<msg::TcnetUpdate>> tcnet_updates;  // for deck processing
};

// Fills the slots from the modules' own service sets.
net::Services network_services(yrp::YrpServices yrp, showctl::ShowControlServices show_control,
                               async::ServiceBody<async::TcnetArgs> tcnet_master);

// Fills the slots of a module's own service set.
void add_services(net::Services& services, diag::DiagServices diag);
void add_services(net::Services& services, relay::RelayServices relay);

// The YRP listener publishes on `deck_events`, the control inputs on `bus`.
NetworkServices make_network_services(core::Sender<msg::YrpEvent> deck_events, std::shared_ptr<bus::Mediator> bus,
                                      yrp::YrpServiceOptions yrp_options = {});

}  // namespace nv::app
