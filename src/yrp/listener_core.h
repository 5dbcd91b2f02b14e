#pragma once
// What the YRP listener does with one received datagram, apart from the sockets: the subnet
// filter, the forward decision, seen senders, decoding and the events that result. The socket
// side (listener.h) feeds it and carries out what it returns.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/log.h"
#include "msg/yrp_event.h"
#include "yrp/reassembly.h"
#include "yrp/time_ordering.h"

namespace nv::yrp {

enum class MulticastMode : std::uint8_t { Off = 0, Listen = 1, Broadcast = 2 };

// Any byte other than 1 and 2 acts as Off.
MulticastMode multicast_mode_from_byte(std::uint8_t mode);

struct ListenFilter {
    std::optional<std::uint32_t> address;  // host order; nothing: every IPv4 sender is inside
    std::uint32_t netmask = 0;
    bool inside(std::uint32_t sender) const { return !address || ((sender ^ *address) & netmask) == 0; }
};

// Track metadata per sender's player, at most one event an interval: a player whose title changes
// faster hands on its first and then, once the interval is over, its latest. A title flood reaches
// deck processing, and through it the windows and the scripts, a few times a second per player;
// a track loaded after a quiet interval goes on at once. The datagram to re-send to the group in
// Broadcast mode goes with its event, so the group hears a flood thinned the same way. The table
// is bounded: a player new to a full table whose every entry handed on within the interval is
// refused, so no number of players can make more than one event an interval per entry.
class MetadataCoalescing {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::size_t kKeys = 256;
    static constexpr std::chrono::milliseconds kInterval{100};

    MetadataCoalescing() { entries_.reserve(kKeys); }  // the table is made once

    struct Offered {
        std::optional<msg::YrpEvent> now;  // to hand on (and its datagram to re-send) at once
        bool refused = false;              // the table was full: dropped
    };
    // `datagram`: the record as it came, re-sent with the event when `resend`.
    Offered offer(msg::YrpEvent event, std::uint8_t player, std::span<const std::uint8_t> datagram, bool resend,
                  TimePoint now);
    // True when `datagram` is, byte for byte, the one its sender has waiting: taken in its place
    // (its arrival noted) without being read again. A sender repeating a title costs a compare.
    bool repeat(std::uint32_t source, std::span<const std::uint8_t> datagram, TimePoint now);
    // Appends the waiting events whose interval is over, each stamped with its arrival, and hands
    // each one's datagram (when it has one) to `forward` as a span valid for that call.
    template <typename Forward>
    void take_due(TimePoint now, std::vector<msg::YrpEvent>& out, Forward&& forward) {
        for (auto& e : entries_) {
            if (!e.waiting || now - e.handed_on < kInterval) continue;
            e.waiting->received_ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(e.arrived.time_since_epoch()).count();
            out.push_back(std::move(*e.waiting));
            e.waiting.reset();
            e.handed_on = now;
            if (e.resend) forward(std::span<const std::uint8_t>(e.datagram));
            e.datagram.clear();
        }
    }

private:
    struct Entry {
        std::uint32_t source = 0;
        std::uint8_t player = 0;
        TimePoint handed_on;
        std::optional<msg::YrpEvent> waiting;
        TimePoint arrived;
        std::vector<std::uint8_t> datagram;  // the waiting one's as it came; its room is kept
        bool resend = false;
    };
    std::vector<Entry> entries_;
};

struct DatagramOutcome {
    bool forward = false;  // to the group: only a datagram read as a record of its kind
    std::vector<msg::YrpEvent> events;
    std::optional<CompletedTransfer> transfer;  // to be stored, then its ready event sent
};

class ListenerCore {
public:
    static constexpr std::size_t kMaxSeenSenders = 256;

    ListenerCore(MulticastMode mode, ListenFilter filter, ReassemblyLimits limits = {})
        : mode_(mode), filter_(filter), reassembly_(limits) {}

    // The program's own (non-loopback) addresses: never forwarded, never announced.
    void set_own_addresses(std::set<std::uint32_t> own) { own_ = std::move(own); }

    DatagramOutcome handle(std::span<const std::uint8_t> datagram, const SenderAddress& from,
                           std::chrono::steady_clock::time_point now);

    void evict_expired(std::chrono::steady_clock::time_point now) { reassembly_.evict_expired(now); }
    // Metadata that waited out its interval (see MetadataCoalescing), appended to `out`; the
    // datagrams to re-send to the group with it go to `forward`.
    template <typename Forward>
    void take_due(std::chrono::steady_clock::time_point now, std::vector<msg::YrpEvent>& out, Forward&& forward) {
        metadata_.take_due(now, out, forward);
    }

    const ReassemblyTables& reassembly() const { return reassembly_; }
    const TimeOrdering& ordering() const { return ordering_; }

private:
    enum class Read { NotARecord, Record, Held };
    // Held: a record whose event and re-send wait in the metadata coalescing (or were refused there).
    // `forwarding`: the datagram is to be re-sent to the group.
    Read dispatch(std::span<const std::uint8_t> datagram, const SenderAddress& from,
                  std::chrono::steady_clock::time_point now, bool forwarding, DatagramOutcome& out);

    MulticastMode mode_;
    ListenFilter filter_;
    std::set<std::uint32_t> own_;
    std::set<std::uint32_t> seen_;
    ReassemblyTables reassembly_;
    TimeOrdering ordering_;
    MetadataCoalescing metadata_;
    // Any host can send these at will; each kind of line has its own limit.
    log::RateLimit bad_deck_events_;
    log::RateLimit metadata_refused_;
    log::RateLimit deck_events_{std::chrono::seconds(10), 5};
};

}  // namespace nv::yrp
