#pragma once
// The program's Link start for the network thread.
#include "async/service_args.h"

namespace nv::link {

// Fills `start_link`: a failed start is logged "Failed to start Link: " + its text.
void install_link_service(net::Services& services);

}  // namespace nv::link
