#include "yrp/listener_forward.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstring>

#include "platform/udp.h"

namespace nv::yrp {

namespace {
// A slot's number is 16 bits.
std::size_t bounded(std::size_t slots) { return std::clamp<std::size_t>(slots, 1, 65535); }
}  // namespace

GroupForwarder::GroupForwarder(platform::DatagramSender sender, std::size_t slots)
    : slab_(new std::uint8_t[bounded(slots) * kSlotBytes]),
      waiting_(bounded(slots)),
      free_(bounded(slots)),
      sender_(std::move(sender)),
      in_batch_(new std::uint16_t[std::max<std::size_t>(sender_.capacity(), 1)]) {
    for (std::size_t i = 0; i < bounded(slots); ++i) (void)free_.push(static_cast<std::uint16_t>(i));
}

GroupForwarder::~GroupForwarder() {
    waiting_.close();
    worker_.join();
}

void GroupForwarder::start() {
    worker_ = core::Worker("yrp-forward", [this](std::stop_token) {
        boost::asio::io_context io;
        // Made on their own lines: g++ 12 mis-handles lambda temporaries in co_await.
        auto take = [this](Slot s) { this->take(s); };
        auto between = [this] { flush(); };
        boost::asio::co_spawn(io, waiting_.forward(take, between), boost::asio::detached);
        io.run();
        flush();
        report();
    });
}

void GroupForwarder::offer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() > kSlotBytes) {
        too_long_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const auto index = free_.pop();
    if (!index) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(slot_bytes(*index), datagram.data(), datagram.size());
    // Never refused: the ring has room for every slot.
    (void)waiting_.push_held(Slot{*index, static_cast<std::uint16_t>(datagram.size())});
}

GroupForwarder::Counts GroupForwarder::counts() const {
    return Counts{forwarded_.load(std::memory_order_relaxed), dropped_.load(std::memory_order_relaxed),
                  too_long_.load(std::memory_order_relaxed), failed_.load(std::memory_order_relaxed)};
}

void GroupForwarder::take(Slot slot) {
    if (batch_count_ == sender_.capacity()) flush();
    if (!sender_.add({slot_bytes(slot.index), slot.size})) {
        (void)free_.push(slot.index);
        return;
    }
    in_batch_[batch_count_++] = slot.index;
}

void GroupForwarder::flush() {
    if (batch_count_ != 0) {
        const auto sent = sender_.send();
        for (std::size_t i = 0; i < batch_count_; ++i) (void)free_.push(in_batch_[i]);
        batch_count_ = 0;
        forwarded_.fetch_add(sent.sent, std::memory_order_relaxed);
        if (sent.failed != 0) {
            failed_.fetch_add(sent.failed, std::memory_order_relaxed);
            if (auto held = refused_.admit())
                log::error(log::kNetworking, "Failed to forward packet to {}: {}{}",
                           platform::endpoint_text(sender_.target()), sent.error.message(), log::held_note(*held));
        }
    }
    report();
}

void GroupForwarder::report() {
    const auto dropped = dropped_.load(std::memory_order_relaxed);
    const auto too_long = too_long_.load(std::memory_order_relaxed);
    if (dropped == reported_dropped_ && too_long == reported_too_long_) return;
    if (!behind_.admit()) return;
    log::warn(log::kNetworking, "YRP datagrams not forwarded to {}: {} while forwarding fell behind, {} too long",
              platform::endpoint_text(sender_.target()), dropped - reported_dropped_, too_long - reported_too_long_);
    reported_dropped_ = dropped;
    reported_too_long_ = too_long;
}

}  // namespace nv::yrp
