#include "yrp/reassembly.h"

#include <gtest/gtest.h>

#include "packets.h"

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using Time = std::chrono::steady_clock::time_point;

const Time t0{};
const yrp_wire::Hash32 kHash = test::hash_of("0123456789abcdef0123456789abcdef");

yrp_wire::YrpDataPacket chunk(std::uint64_t total, std::uint32_t order, std::uint32_t count, Bytes data,
                              yrp_wire::Hash32 hash = kHash) {
    return yrp_wire::YrpDataPacket{"waveform", hash, total, order, count, std::move(data)};
}

struct OrderCase {
    const char* name;
    std::uint32_t total_packets;
    std::uint64_t total;
    std::vector<std::uint32_t> orders;  // each chunk holds the byte 'a' + order, twice
    std::optional<std::string> payload;
};

TEST(Reassembly, CompletesOnlyWhenEveryOrderAndEveryByteArrived) {
    const OrderCase cases[] = {
        {"out of order", 3, 6, {2, 0, 1}, "aabbcc"},
        {"count absent", 0, 6, {1, 0, 2}, "aabbcc"},
        {"count absent, orders 1 and 2 fill Total", 0, 4, {1, 2}, std::nullopt},
        {"all orders, bytes short of Total", 3, 8, {0, 1, 2}, std::nullopt},
        {"order past the count is refused", 2, 4, {0, 5, 1}, "aabb"},
        {"duplicate order is not counted twice", 3, 6, {0, 0, 1}, std::nullopt},
        {"single chunk", 1, 2, {0}, "aa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReassemblyTables tables;
        std::optional<CompletedTransfer> done;
        for (auto order : c.orders) {
            const auto b = static_cast<std::uint8_t>('a' + order);
            auto r = tables.offer(TransferType::Waveform, chunk(c.total, order, c.total_packets, {b, b}), 1, t0);
            if (r) {
                EXPECT_FALSE(done) << "completed twice";
                done = std::move(r);
            }
        }
        if (c.payload) {
            ASSERT_TRUE(done);
            EXPECT_EQ(std::string(done->payload.begin(), done->payload.end()), *c.payload);
            EXPECT_EQ(tables.open_transfers(TransferType::Waveform), 0u);
            EXPECT_EQ(tables.held_bytes(), 0u);
        } else {
            EXPECT_FALSE(done);
        }
    }
}

TEST(Reassembly, RepeatedAndChangedChunksAndRestarts) {
    const ReassemblyLimits limits;
    ReassemblyBuffer b{6, 3, 0, t0, {}, {}, 1};
    EXPECT_EQ(add_chunk(b, 6, 3, 0, {'a', 'a'}, t0, limits), ChunkResult::Added);
    EXPECT_EQ(add_chunk(b, 6, 3, 0, {'a', 'a'}, t0, limits), ChunkResult::Repeated);
    EXPECT_EQ(b.received, 2u);
    EXPECT_EQ(add_chunk(b, 6, 3, 1, {'b', 'b'}, t0, limits), ChunkResult::Added);
    // Other bytes under a held order: start over holding only that chunk.
    EXPECT_EQ(add_chunk(b, 6, 3, 0, {'x', 'x'}, t0 + 1s, limits), ChunkResult::Restarted);
    EXPECT_EQ(b.orders, (std::set<std::uint32_t>{0}));
    EXPECT_EQ(b.received, 2u);
    EXPECT_EQ(b.start, t0 + 1s);
    // A new Total (the sender changed the payload) restarts too, as does a new packet count.
    EXPECT_EQ(add_chunk(b, 8, 3, 1, {'b', 'b'}, t0, limits), ChunkResult::Restarted);
    EXPECT_EQ(b.total, 8u);
    EXPECT_EQ(add_chunk(b, 8, 4, 2, {'c', 'c'}, t0, limits), ChunkResult::Restarted);
    EXPECT_EQ(b.total_packets, 4u);
    // A count given late is taken over; bytes past Total are refused.
    ReassemblyBuffer open{4, 0, 0, t0, {}, {}, 1};
    EXPECT_EQ(add_chunk(open, 4, 0, 0, {'a', 'a'}, t0, limits), ChunkResult::Added);
    EXPECT_EQ(add_chunk(open, 4, 2, 1, {'b', 'b', 'b'}, t0, limits), ChunkResult::Refused);
    EXPECT_EQ(open.total_packets, 2u);
    EXPECT_EQ(open.received, 2u);
}

TEST(Reassembly, BuffersAreEvictedThirtySecondsAfterTheirStart) {
    ReassemblyTables tables;
    EXPECT_FALSE(tables.offer(TransferType::Beatgrid, chunk(4, 0, 2, {'a', 'a'}), 1, t0));
    // The second chunk 31 s later finds the buffer gone and starts a new one: nothing completes.
    EXPECT_FALSE(tables.offer(TransferType::Beatgrid, chunk(4, 1, 2, {'b', 'b'}), 1, t0 + 31s));
    EXPECT_EQ(tables.open_transfers(TransferType::Beatgrid), 1u);
    // The timer sweep removes what no further packet comes for, in every map.
    tables.evict_expired(t0 + 61s);
    EXPECT_EQ(tables.open_transfers(TransferType::Beatgrid), 0u);
    EXPECT_EQ(tables.held_bytes(), 0u);
    // A sweep before 30 s keeps the buffer.
    EXPECT_FALSE(tables.offer(TransferType::Cues, chunk(4, 0, 2, {'a', 'a'}), 1, t0));
    tables.evict_expired(t0 + 29s);
    EXPECT_EQ(tables.open_transfers(TransferType::Cues), 1u);
}

TEST(Reassembly, OneSenderAnswersSixDecksAtOnce) {
    // A six-deck sender answers six waveform requests with interleaved chunks; every deck gets its waveform.
    ReassemblyTables tables;
    auto hash = [](int deck) { return test::hash_of(std::string(32, static_cast<char>('0' + deck))); };
    std::set<int> done;
    for (std::uint32_t order = 0; order < 3; ++order)
        for (int deck = 1; deck <= 6; ++deck) {
            const auto b = static_cast<std::uint8_t>('a' + deck);
            auto r = tables.offer(TransferType::Waveform, chunk(6, order, 3, {b, b}, hash(deck)), 1, t0);
            if (!r) continue;
            EXPECT_EQ(order, 2u) << "deck " << deck;
            EXPECT_EQ(r->packet_hash, hash(deck));
            EXPECT_EQ(r->payload, Bytes(6, b));
            done.insert(deck);
        }
    EXPECT_EQ(done, (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(tables.open_transfers(TransferType::Waveform), 0u);
}

TEST(Reassembly, CapsBoundWhatSendersCanMakeUsHold) {
    ReassemblyLimits limits;
    limits.max_transfer_bytes = 100;
    limits.max_open_per_type = 3;
    limits.max_open_per_sender = 2;
    limits.max_held_bytes = 10;
    ReassemblyTables tables(limits);
    auto hash = [](char c) { return test::hash_of(std::string(32, c)); };

    EXPECT_FALSE(tables.offer(TransferType::Waveform, chunk(101, 0, 1, {'a'}, hash('0')), 1, t0));
    EXPECT_EQ(tables.open_transfers(TransferType::Waveform), 0u) << "Total above the cap opens nothing";

    EXPECT_FALSE(tables.offer(TransferType::Waveform, chunk(4, 0, 2, {'a', 'a'}, hash('1')), 1, t0));
    EXPECT_FALSE(tables.offer(TransferType::Waveform, chunk(4, 0, 2, {'a', 'a'}, hash('2')), 1, t0));
    EXPECT_FALSE(tables.offer(TransferType::Waveform, chunk(4, 0, 2, {'a', 'a'}, hash('3')), 1, t0));
    EXPECT_EQ(tables.open_transfers(TransferType::Waveform), 2u) << "a third transfer of one sender is refused";
    EXPECT_FALSE(tables.offer(TransferType::Waveform, chunk(4, 0, 2, {'a', 'a'}, hash('4')), 2, t0));
    EXPECT_FALSE(tables.offer(TransferType::Waveform, chunk(4, 0, 2, {'a', 'a'}, hash('5')), 3, t0));
    EXPECT_EQ(tables.open_transfers(TransferType::Waveform), 3u) << "the type holds at most three";
    // Other types have their own room; the bytes held by all are capped together.
    EXPECT_FALSE(tables.offer(TransferType::Cues, chunk(20, 0, 2, Bytes(6, 'c'), hash('6')), 4, t0));
    EXPECT_EQ(tables.held_bytes(), 6u);
    EXPECT_EQ(tables.open_transfers(TransferType::Cues), 0u);
    // An open transfer still completes.
    auto done = tables.offer(TransferType::Waveform, chunk(4, 1, 2, {'b', 'b'}, hash('1')), 1, t0);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->payload, (Bytes{'a', 'a', 'b', 'b'}));
    EXPECT_EQ(tables.held_bytes(), 4u);
}

}  // namespace
}  // namespace nv::yrp
