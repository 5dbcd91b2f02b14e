#pragma once
// Drops time packets that arrive late or twice, using the wrapping 8-bit `Ord`, counts what each
// sender did and reports senders that had trouble once a minute. Pure: the caller passes the
// arrival time. Both tables are capped so that forged sender addresses cannot grow them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "yrp_wire/records_state.h"

namespace nv::yrp {

// An IPv4 sender: address (host order) and port.
struct SenderAddress {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    auto operator<=>(const SenderAddress&) const = default;
};

std::string sender_text(const SenderAddress& a);  // "a.b.c.d:port"

struct SenderStats {
    std::uint64_t used = 0;
    std::uint64_t late = 0;
    std::uint64_t duplicate = 0;
    std::uint64_t missing = 0;
    std::uint8_t last_ord = 0;
    std::optional<std::chrono::steady_clock::time_point> last_time;
};

struct LastDeckPacket {
    std::uint8_t ord = 0;
    std::chrono::steady_clock::time_point time;
    std::vector<std::uint8_t> bytes;
};

class TimeOrdering {
public:
    static constexpr std::size_t kMaxSenders = 256;
    static constexpr std::size_t kMaxDeckEntries = 1024;

    // True when the packet is passed on. `record` is the datagram after its kind byte.
    bool accept(const yrp_wire::YrpTimePacket& packet, std::span<const std::uint8_t> record, const SenderAddress& from,
                std::chrono::steady_clock::time_point now);

    const std::map<SenderAddress, SenderStats>& stats() const { return stats_; }
    std::size_t deck_entries() const { return last_.size(); }

private:
    bool judge(const yrp_wire::YrpTimePacket& packet, std::span<const std::uint8_t> record, const SenderAddress& from,
               std::chrono::steady_clock::time_point now);
    void summarise(std::chrono::steady_clock::time_point now);

    std::map<SenderAddress, SenderStats> stats_;
    std::map<std::pair<SenderAddress, std::uint8_t>, LastDeckPacket> last_;
    std::optional<std::chrono::steady_clock::time_point> report_time_;
    // Senders can be made up by the hundred: a minute's summary names a few of them.
    log::RateLimit summary_lines_{std::chrono::seconds(60), 8};
};

}  // namespace nv::yrp
