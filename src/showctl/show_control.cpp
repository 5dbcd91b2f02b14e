#include "showctl/show_control.h"

#include "showctl/artnet/artnet_listener.h"
#include "showctl/artnet/artnet_output.h"
#include "showctl/control_input.h"
#include "showctl/osc/osc_listener.h"
#include "showctl/sacn/sacn_listener.h"
#include "showctl/sacn/sacn_sender.h"

namespace nv::showctl {

ShowControlServices make_show_control_services(std::shared_ptr<bus::Mediator> bus) {
    const Publish publish = publish_to(std::move(bus));
    ShowControlServices services;
    services.osc_listener = osc::osc_listener_service(publish);
    services.artnet_listener = artnet::artnet_listener_service(publish);
    services.sacn_listener = sacn::sacn_listener_service(publish);
    services.sacn_sender = sacn::sacn_sender_task;
    services.artnet_output = artnet::artnet_output_service();
    return services;
}

}  // namespace nv::showctl
