#include <gtest/gtest.h>

#include "core/log.h"
#include "packets.h"
#include "yrp/leader_sender.h"
#include "yrp/reassembly.h"
#include "yrp/waveform_sender.h"
#include "yrp_wire/datagrams.h"
#include "yrp_wire/records_data_packet.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using Time = std::chrono::steady_clock::time_point;

yrp_wire::YrpDataPacket envelope_of(const Bytes& datagram) {
    EXPECT_EQ(datagram.at(0), 5);
    return *yrp_wire::YrpDataPacket::deserialize(std::span(datagram).subspan(1));
}

TEST(LeaderSender, EnvelopeCarriesTheWholePayloadInOnePacket) {
    for (const std::string project : {"", "Main stage"}) {
        const auto datagram = yrp_wire::leader_datagram(3, 12.25, project);
        ASSERT_TRUE(datagram);
        const auto p = envelope_of(*datagram);
        EXPECT_EQ(p.type, "leader");
        EXPECT_EQ(p.hash, yrp_wire::Hash32{});
        EXPECT_EQ(p.order, 0u);
        EXPECT_EQ(p.total_packets, 1u);
        EXPECT_EQ(p.total, p.data.size());
        EXPECT_EQ(p.data, *yrp_wire::serialize_leader_payload(3, 12.25, project));
    }
}

TEST(LeaderSender, RepeatedFailuresAreReportedOnceAMinute) {
    log::ScopedCapture capture;
    LeaderSendThrottle t;
    const Time t0 = Time{} + 1h;
    const std::optional<std::string> e("Network is unreachable");
    for (int i = 0; i < 10; ++i) record_leader_result(t, e, t0 + std::chrono::seconds(i));
    EXPECT_EQ(capture.events().size(), 1u);
    record_leader_result(t, e, t0 + 61s);
    record_leader_result(t, std::string("Other"), t0 + 62s);
    record_leader_result(t, std::string("Other"), t0 + 63s);
    record_leader_result(t, std::nullopt, t0 + 64s);
    record_leader_result(t, std::nullopt, t0 + 65s);
    std::vector<std::string> lines;
    for (const auto& ev : capture.events()) lines.push_back(ev.message);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Failed to send YRP leader packet: Network is unreachable",
                         "Failed to send YRP leader packet: Network is unreachable (9 more since the last report)",
                         "Failed to send YRP leader packet: Other",
                         "YRP leader packet: sending again after 13 failed attempts",
                     }));
}

TEST(WaveformSender, ChunksCoverThePayloadExactly) {
    const yrp_wire::Hash32 hash = yrp_wire::hash_from_key("0123456789abcdef0123456789abcdef");
    for (std::size_t size : {1u, 1200u, 1201u, 2400u, 5000u}) {
        SCOPED_TRACE(size);
        Bytes payload(size);
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
        const std::size_t n = yrp_wire::chunk_count(size);
        EXPECT_EQ(n, (size + 1199) / 1200);
        ReassemblyTables receiver;
        std::optional<CompletedTransfer> done;
        for (std::size_t i = 0; i < n; ++i) {
            const auto p =
                envelope_of(*yrp_wire::waveform_chunk_datagram(hash, payload, static_cast<std::uint32_t>(i)));
            EXPECT_EQ(p.order, i);
            EXPECT_EQ(p.total_packets, n);
            EXPECT_EQ(p.total, size);
            EXPECT_EQ(p.hash, hash);
            EXPECT_EQ(p.data.size(), i + 1 < n ? 1200u : size - (n - 1) * 1200);
            EXPECT_FALSE(p.data.empty());
            if (auto r = receiver.offer(TransferType::Waveform, p, 1, Time{})) done = std::move(r);
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(done->payload, payload);
    }
}

TEST(WaveformSender, OneTransferPerRequesterAndKey) {
    TransfersInFlight t;
    EXPECT_TRUE(t.begin("10.0.0.2", "a"));
    EXPECT_FALSE(t.begin("10.0.0.2", "a"));
    EXPECT_TRUE(t.begin("10.0.0.3", "a"));
    EXPECT_TRUE(t.begin("10.0.0.2", "b"));
    t.end("10.0.0.2", "a");
    EXPECT_TRUE(t.begin("10.0.0.2", "a"));
}

}  // namespace
}  // namespace nv::yrp
