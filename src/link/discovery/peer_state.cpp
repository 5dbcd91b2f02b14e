#include "link/discovery/peer_state.h"

namespace nv::link {

std::vector<PayloadEntry> build_peer_state_payload(const PeerState& state) {
    std::vector<PayloadEntry> entries;
    entries.reserve(4);
    entries.emplace_back(state.timeline);
    entries.emplace_back(SessionMembership{state.session_id});
    entries.emplace_back(state.start_stop_state);
    if (state.measurement_endpoint) entries.emplace_back(MeasurementEndpointV4{*state.measurement_endpoint});
    // No audio endpoint: it has no key that other peers read.
    return entries;
}

PeerState peer_state_from_entries(const NodeId& node, const std::vector<PayloadEntry>& entries) {
    PeerState s;
    s.node_id = node;
    for (const auto& e : entries) {
        if (const auto* m = std::get_if<MeasurementEndpointV4>(&e)) {
            if (!s.measurement_endpoint) s.measurement_endpoint = m->endpoint;
        } else if (const auto* a = std::get_if<AudioEndpointV4>(&e)) {
            if (!s.audio_endpoint) s.audio_endpoint = a->endpoint;
        } else if (const auto* t = std::get_if<Timeline>(&e)) {
            s.timeline = *t;
        } else if (const auto* m = std::get_if<SessionMembership>(&e)) {
            s.session_id = m->session;
        } else if (const auto* ss = std::get_if<StartStopState>(&e)) {
            s.start_stop_state = *ss;
        }
    }
    return s;
}

}  // namespace nv::link
