#pragma once
// The network thread's services from the modules that provide them: the YRP listener and
// senders, the show-control inputs and outputs and the TCNet master. Slots left empty get the
// network module's stand-ins.
#include <memory>

#include "async/service_args.h"
#include "core/channel.h"
#include "msg/tcnet_update.h"
#include "msg/yrp_event.h"
#include "showctl/show_control.h"
#include "yrp/services.h"

namespace nv::bus {
class Mediator;
}

namespace nv::app {

struct NetworkServices {
    net::Services services;                        // for net::start_network_thread
    core::Sender<msg::TcnetUpdate> tcnet_updates;  // for deck processing
};

// Fills the slots from the modules' own service sets.
net::Services network_services(yrp::YrpServices yrp, showctl::ShowControlServices show_control,
                               net::ServiceBody<net::TcnetArgs> tcnet_master);

// The YRP listener publishes on `deck_events`, the control inputs on `bus`.
NetworkServices make_network_services(core::Sender<msg::YrpEvent> deck_events, std::shared_ptr<bus::Mediator> bus,
                                      yrp::YrpServiceOptions yrp_options = {});

}  // namespace nv::app
