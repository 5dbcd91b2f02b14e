#include "local_yrp/record_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "fixture.h"
#include "local_yrp/region.h"

namespace nv::local_yrp {
namespace {

// One record in private memory, laid out as in the region.
struct alignas(8) RecordBuffer {
    std::uint8_t bytes[kRecordSize] = {};
    void set_seq(std::uint64_t s) { std::memcpy(bytes, &s, 8); }
    void set_length(std::uint32_t n) { std::memcpy(bytes + 12, &n, 4); }
};

TEST(ReadRecord, NeverWrittenAndBusyRecordsGiveNothing) {
    RecordBuffer r;
    r.set_length(10);
    EXPECT_FALSE(read_record_at(r.bytes));
    r.set_seq(7);  // odd for good: 128 pause-and-retry rounds, then nothing
    EXPECT_FALSE(read_record_at(r.bytes));
}

TEST(ReadRecord, LengthIsCappedAndMayBeZero) {
    RecordBuffer r;
    r.set_seq(4);
    r.bytes[8] = 9;
    for (std::size_t i = 0; i < kPayloadCapacity; ++i) r.bytes[kRecordHeaderSize + i] = static_cast<std::uint8_t>(i);
    r.set_length(9000);
    auto full = read_record_at(r.bytes);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sequence, 4u);
    EXPECT_EQ(full->kind, 9);
    ASSERT_EQ(full->payload.size(), 8192u);
    EXPECT_EQ(full->payload[8191], static_cast<std::uint8_t>(8191));

    r.set_length(13);  // not a whole number of words
    auto odd = read_record_at(r.bytes);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->payload, std::vector<std::uint8_t>(r.bytes + 16, r.bytes + 29));

    r.set_length(0);
    auto empty = read_record_at(r.bytes);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->sequence, 4u);
    EXPECT_TRUE(empty->payload.empty());
}

// A writer rewriting one record as fast as it can; every copy the reader accepts must be one
// whole write: a length-prefixed run of one repeated byte whose value follows the sequence.
TEST(ReadRecord, HammeredRecordIsNeverTorn) {
    const auto name = test::unique_region_name();
    testtools::YrpShmSender sender(name, {.layout = 2, .deck_slots = 1});
    auto region = open_yrp_region(name);
    ASSERT_TRUE(region) << region.error().text;

    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<std::uint8_t> payload;
        for (std::uint32_t i = 0; !done.load(std::memory_order_relaxed); ++i) {
            // Sizes vary so the length field is torn too when the check fails.
            payload.assign(1000 + (i % 7) * 1000, static_cast<std::uint8_t>(i));
            sender.write(1, payload);
        }
    });

    // Reads alternate between the region's descriptor and the sender's view of the same record:
    // the latter lets ThreadSanitizer see writer and reader on one address.
    std::uint64_t accepted = 0, last = 0, round = 0;
    // 700 ms of hammering, and on a loaded machine longer until one whole copy has been read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    const auto longest = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto now = std::chrono::steady_clock::now(); now < deadline || (accepted == 0 && now < longest);
         now = std::chrono::steady_clock::now()) {
        auto copy = ++round % 2 ? read_record(*region, 1) : read_record_at(sender.record_address(1));
        if (!copy) continue;
        ASSERT_EQ(copy->sequence % 2, 0u);
        ASSERT_GE(copy->sequence, last);
        last = copy->sequence;
        // The i-th write (from 0) leaves sequence 2(i+1).
        const std::uint64_t i = copy->sequence / 2 - 1;
        ASSERT_EQ(copy->payload.size(), 1000 + (i % 7) * 1000);
        const auto expected = static_cast<std::uint8_t>(i);
        for (auto b : copy->payload) ASSERT_EQ(b, expected) << "torn copy at sequence " << copy->sequence;
        ++accepted;
    }
    done = true;
    writer.join();
    EXPECT_GT(accepted, 0u);
}

// The sender cuts the region between the reader's size check and its copy: the read fails
// instead of faulting, and the region reports itself shrunk.
TEST(ReadRecord, TruncatedRegionReadsNothing) {
    const auto name = test::unique_region_name();
    testtools::YrpShmSender sender(name, {.layout = 2, .deck_slots = 2});
    sender.write(0, test::control_record(0.5));
    sender.write(10, test::control_record(0.5));
    auto region = open_yrp_region(name);
    ASSERT_TRUE(region) << region.error().text;
    ASSERT_TRUE(read_record(*region, 10));
    EXPECT_FALSE(region->shrunk());
    auto glance = region->glance();
    ASSERT_TRUE(glance);
    EXPECT_EQ(glance->magic, kMagic);
    EXPECT_EQ(glance->sequences[10], sender.sequence(10));
    EXPECT_EQ(glance->sequences[1], 0u);

    sender.truncate(record_offset(5));
    EXPECT_TRUE(region->shrunk());
    EXPECT_TRUE(read_record(*region, 0));
    EXPECT_FALSE(read_record(*region, 10));
    EXPECT_FALSE(region->glance());  // the words past the new end fail the look, not the program

    sender.truncate(0);
    EXPECT_FALSE(read_record(*region, 0));
    EXPECT_FALSE(region->glance());
    EXPECT_NE(region->magic(), kMagic);
    *region = YrpRegion();  // giving back the attach count of a vanished header doesn't fault either
}

}  // namespace
}  // namespace nv::local_yrp
