#pragma once
// Registers the OSC, Art-Net and sACN services with the network thread.
#include <memory>

#include "net/services.h"

namespace nv::bus {
class Mediator;
}

namespace nv::showctl {

// Fills the OSC, Art-Net and sACN listeners, the sACN sender and the Art-Net output; the
// listeners publish on `bus`.
void register_show_control(net::Services& services, std::shared_ptr<bus::Mediator> bus);

}  // namespace nv::showctl
