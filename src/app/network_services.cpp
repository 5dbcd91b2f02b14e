#include "app/network_services.h"

#include "app/tcnet_link.h"

namespace nv::app {

net::Services network_services(yrp::YrpServices yrp, showctl::ShowControlServices show_control,
                               async::ServiceBody<async::TcnetArgs> tcnet_master) {
    net::Services services;
    services.yrp_listener = std::move(yrp.listener);
    services.send_yrp_leader_packet = std::move(yrp.send_leader_packet);
    services.send_waveform_packet = std::move(yrp.send_waveform_packet);
    services.osc_listener = std::move(show_control.osc_listener);
    services.artnet_listener = std::move(show_control.artnet_listener);
    services.sacn_listener = std::move(show_control.sacn_listener);
    services.sacn_sender = std::move(show_control.sacn_sender);
    services.artnet_output = std::move(show_control.artnet_output);
    services.tcnet_master = std::move(tcnet_master);
    return services;
}

void add_services(net::Services& services, diag::DiagServices diag) {
    services.lookup_public_site = std::move(diag.lookup_public_site);
    services.submit_feedback = std::move(diag.submit_feedback);
    services.flush_saved_feedback = std::move(diag.flush_saved_feedback);
    services.launch_screen_share = std::move(diag.launch_screen_share);
}

void add_services(net::Services& services, relay::RelayServices relay) {
    services.relay_client = std::move(relay.relay_client);
    services.load_or_create_room_code = std::move(relay.load_or_create_room_code);
}

NetworkServices make_network_services(core::Sender<msg::YrpEvent> deck_events, std::shared_ptr<bus::Mediator> bus,
                                      yrp::YrpServiceOptions yrp_options) {
    auto tcnet = make_tcnet_link();
    NetworkServices out;
    out.services = network_services(yrp::make_yrp_services(std::move(deck_events), std::move(yrp_options)),
                                    showctl::make_show_control_services(std::move(bus)), std::move(tcnet.service));
    out.tcnet_updates = std::move(tcnet.processing_feed);
    return out;
}

}  // namespace nv::app
