#include "link/discovery/peer_state.h"

#include <gtest/gtest.h>

#include "link/discovery/message.h"
#include "link/discovery/send_peer_state.h"
#include "link/session/payload.h"
#include "link_io.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;

TEST(PeerStatePayload, BuildsInFixedOrderAndReadsBackTheSameState) {
    PeerState s;
    s.node_id = node(1);
    s.session_id = SessionId{{9, 9, 9, 9, 9, 9, 9, 9}};
    s.timeline = Timeline{125.0, -5, {3, 500000}};  // the wire carries microseconds
    s.start_stop_state = StartStopState{true, 7, {1, 0}};
    EXPECT_EQ(build_peer_state_payload(s).size(), 3u);
    s.measurement_endpoint = Endpoint4{0, 20809};
    s.audio_endpoint = Endpoint4{0x0A000002, 4000};  // has no key on the wire: never sent
    const auto entries = build_peer_state_payload(s);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<Timeline>(entries[0]));
    EXPECT_TRUE(std::holds_alternative<SessionMembership>(entries[1]));
    EXPECT_TRUE(std::holds_alternative<StartStopState>(entries[2]));
    EXPECT_TRUE(std::holds_alternative<MeasurementEndpointV4>(entries[3]));

    auto datagram = encode_discovery_message(s.node_id, DiscoveryMessageType::Alive, 2, entries, 0);
    ASSERT_TRUE(datagram);
    auto parsed = parse_discovery_header(*datagram);
    ASSERT_TRUE(parsed);
    auto read = parse_payload_entries(parsed->payload);
    ASSERT_TRUE(read);
    s.audio_endpoint.reset();
    EXPECT_EQ(peer_state_from_entries(parsed->header.node_id, *read), s);
}

TEST(PeerStatePayload, MissingEntriesGiveDefaultsFirstEndpointAndLastValuesWin) {
    const PeerState empty = peer_state_from_entries(node(3), {});
    EXPECT_EQ(empty, PeerState{node(3)});

    const std::vector<PayloadEntry> entries = {
        MeasurementEndpointV4{{1, 1}},
        Timeline{100, 0, {}},
        MeasurementEndpointV4{{2, 2}},
        Timeline{110, 0, {}},
        HostTime{std::chrono::microseconds(5)},
        AudioEndpointV4{{3, 3}},
        AudioEndpointV4{{4, 4}},
    };
    const PeerState s = peer_state_from_entries(node(3), entries);
    EXPECT_EQ(s.measurement_endpoint, (Endpoint4{1, 1}));
    EXPECT_EQ(s.audio_endpoint, (Endpoint4{3, 3}));
    EXPECT_EQ(s.timeline.tempo, 110);
    EXPECT_EQ(s.session_id, SessionId{});
    EXPECT_EQ(s.start_stop_state, StartStopState{});
}

TEST(PeerStatePayload, AnUnboundMeasurementAddressTakesTheInterfaceAddress) {
    struct Case {
        std::optional<Endpoint4> in, out;
    };
    const std::uint32_t interface = 0xC0A80114;  // 192.168.1.20
    for (const Case& c : {Case{Endpoint4{0, 20808}, Endpoint4{interface, 20808}},
                          Case{Endpoint4{0x0A000005, 4000}, Endpoint4{0x0A000005, 4000}}, Case{}}) {
        PeerState s;
        s.measurement_endpoint = c.in;
        resolve_measurement_endpoint(s, interface);
        EXPECT_EQ(s.measurement_endpoint, c.out);
    }
}

}  // namespace
