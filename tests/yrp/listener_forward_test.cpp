// The re-send to the group, on loopback sockets: a receiver stands for the group.
#include "yrp/listener_forward.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <thread>

#include "core/log.h"
#include "testsupport/eventually.h"

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

Bytes numbered(std::uint16_t n, std::size_t size = 8) {
    Bytes b(size, 0xAB);
    b[0] = static_cast<std::uint8_t>(n >> 8);
    b[1] = static_cast<std::uint8_t>(n);
    return b;
}

// A listener's socket and the group's member on loopback.
struct Rig {
    boost::asio::io_context io;
    udp::socket listener{io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
    udp::socket group{io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};

    Rig() {
        timeval tv{0, 300000};
        ::setsockopt(group.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        group.set_option(udp::socket::receive_buffer_size(1 << 20));
    }
    std::unique_ptr<GroupForwarder> forwarder(std::size_t slots, std::size_t batch = GroupForwarder::kBatch) {
        return forwarder_to(group.local_endpoint(), slots, batch);
    }
    std::unique_ptr<GroupForwarder> forwarder_to(const udp::endpoint& target, std::size_t slots,
                                                 std::size_t batch = GroupForwarder::kBatch) {
        return std::make_unique<GroupForwarder>(platform::DatagramSender(listener, target, batch), slots);
    }
    // What reaches the group until it is quiet.
    std::vector<Bytes> received(std::size_t expected) {
        std::vector<Bytes> out;
        Bytes buf(4096);
        while (out.size() < expected) {
            const auto n = ::recv(group.native_handle(), buf.data(), buf.size(), 0);
            if (n < 0) break;
            out.emplace_back(buf.begin(), buf.begin() + n);
        }
        return out;
    }
};

TEST(GroupForwarder, SendsEveryDatagramInOrderInBatches) {
    Rig rig;
    auto f = rig.forwarder(256, 7);  // batches that do not divide the count
    f->start();
    constexpr std::uint16_t kCount = 1000;
    // Read as it goes, a hundred at a time: the group's receive buffer holds no more.
    for (std::uint16_t from = 0; from < kCount; from += 100) {
        std::vector<Bytes> sent;
        for (std::uint16_t i = from; i < from + 100; ++i) {
            sent.push_back(numbered(i, 2 + i % 1500));
            f->offer(sent.back());
            // Woken after runs of one to three offers, as after the listener's reads.
            if (i % 3 == 0 || i % 7 == 0) f->wake();
        }
        f->wake();
        const auto got = rig.received(100);
        ASSERT_EQ(got.size(), 100u);
        for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(got[i], sent[i]) << "datagram " << from + i;
    }
    // Counted once its send has returned, which may be after the group has read it.
    ASSERT_TRUE(test::eventually([&] { return f->counts().forwarded == kCount; }));
    const auto c = f->counts();
    EXPECT_EQ(c.dropped + c.too_long + c.failed, 0u);
}

// Behind, the forwarder holds its slots and no more: the oldest wait, every later one is dropped
// and counted, and once sent the slots take datagrams again.
TEST(GroupForwarder, AFullRingDropsTheNewestAndCountsThem) {
    Rig rig;
    log::ScopedCapture capture;
    auto f = rig.forwarder(4);
    for (std::uint16_t i = 0; i < 10; ++i) f->offer(numbered(i));  // not started: nothing is sent
    EXPECT_EQ(f->counts().dropped, 6u);
    EXPECT_TRUE(rig.received(1).empty());
    f->start();
    const auto first = rig.received(5);
    ASSERT_EQ(first.size(), 4u);
    for (std::uint16_t i = 0; i < 4; ++i) EXPECT_EQ(first[i], numbered(i));
    ASSERT_TRUE(test::eventually([&] { return f->counts().forwarded == 4; }));
    for (std::uint16_t i = 20; i < 24; ++i) f->offer(numbered(i));
    f->wake();
    const auto again = rig.received(4);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3], numbered(23));
    EXPECT_EQ(f->counts().dropped, 6u);
    EXPECT_TRUE(test::eventually([&] {
        return capture.contains(log::Level::Warn, ": 6 while forwarding fell behind, 0 too long");
    }));
}

TEST(GroupForwarder, WhatCannotGoIsCountedAndTheRestStillGoes) {
    Rig rig;
    {
        log::ScopedCapture capture;
        auto f = rig.forwarder(16);
        f->start();
        f->offer(Bytes(GroupForwarder::kSlotBytes + 1, 1));
        f->offer(Bytes(GroupForwarder::kSlotBytes, 2));
        f->wake();
        const auto got = rig.received(2);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), GroupForwarder::kSlotBytes);
        EXPECT_EQ(f->counts().too_long, 1u);
        EXPECT_TRUE(test::eventually([&] { return capture.contains(log::Level::Warn, "0 while forwarding fell behind, 1 too long"); }));
    }
    {
        // Port 0 is no destination: the kernel refuses each send, the thread goes on.
        log::ScopedCapture capture;
        auto f = rig.forwarder_to(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0), 16);
        f->start();
        for (std::uint16_t i = 0; i < 3; ++i) f->offer(numbered(i));
        f->wake();
        ASSERT_TRUE(test::eventually([&] { return f->counts().failed == 3; }));
        EXPECT_EQ(f->counts().forwarded, 0u);
        EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to forward packet to 127.0.0.1:0: "));
    }
}

// What was handed on before the forwarder goes is still sent.
TEST(GroupForwarder, EndingSendsWhatWaits) {
    Rig rig;
    {
        auto f = rig.forwarder(64);
        f->start();
        for (std::uint16_t i = 0; i < 50; ++i) f->offer(numbered(i));
        f->wake();
    }
    const auto got = rig.received(50);
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(got.back(), numbered(49));
}

}  // namespace
}  // namespace nv::yrp
