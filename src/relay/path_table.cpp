#include "relay/path_table.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"

namespace nv::relay {

void PathTable::add(PathEntry entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
}

void PathTable::remove(std::uint64_t number) {
    std::lock_guard lock(mutex);
    std::erase_if(entries, [number](const PathEntry& e) { return e.number == number; });
}

std::size_t PathTable::size() {
    std::lock_guard lock(mutex);
    return entries.size();
}

void UploadHold::hold_until(std::chrono::steady_clock::time_point until) {
    std::lock_guard lock(mutex_);
    until_ = until;
}

std::optional<std::chrono::steady_clock::time_point> UploadHold::until() const {
    std::lock_guard lock(mutex_);
    return until_;
}

bool UploadHold::holding(std::chrono::steady_clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return until_ && now < *until_;
}

UploadHold& upload_hold() {
    static UploadHold hold;
    return hold;
}

void ambrel_send_datagram(PathTable& table, std::vector<std::uint8_t> payload, UploadHold& hold,
                          std::chrono::steady_clock::time_point now) {
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(payload));
    std::lock_guard lock(table.mutex);
    for (const auto& entry : table.entries) {
        if (entry.connection->datagram_backlog() > kUploadHoldBacklog) hold.hold_until(now + std::chrono::seconds(1));
        auto sent = entry.connection->send_datagram(shared);
        if (!sent && log::enabled(log::Level::Debug, log::kNetworking))
            log::write(
                log::Level::Debug, log::kNetworking,
                send_refusal_line(entry.number, shared->size(), entry.connection->max_datagram_size(), sent.error()));
    }
}

std::string send_refusal_line(std::uint64_t path_number, std::size_t bytes, std::optional<std::size_t> max,
                              DatagramRefusal refusal) {
    return fmt::format("Ambrel path#{} send_datagram failed ({} B, max={}): {}", path_number, bytes,
                       max ? fmt::format("Some({})", *max) : std::string("None"), describe(refusal));
}

std::uint32_t relay_clock_from(const std::vector<PathStats>& paths, std::uint64_t now_us) {
    std::optional<std::uint32_t> with_delay, without_delay;
    std::uint32_t best_delay = 0;
    for (const auto& s : paths) {
        const std::int64_t v = static_cast<std::int64_t>(now_us) + s.offset_us;
        const auto stamp = static_cast<std::uint32_t>((static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)) / 8) &
                                                      ((1u << 23) - 1));
        if (s.has_delay) {
            if (!with_delay || s.delay_us < best_delay) {
                with_delay = stamp;
                best_delay = s.delay_us;
            }
        } else if (!without_delay) {
            without_delay = stamp;
        }
    }
    if (with_delay) return *with_delay;
    return without_delay.value_or(0);
}

std::uint32_t relay_clock_now(PathTable& table, std::uint64_t now_us) {
    std::vector<PathStats> stats;
    {
        std::lock_guard lock(table.mutex);
        stats.reserve(table.entries.size());
        for (const auto& entry : table.entries) {
            std::lock_guard stats_lock(entry.stats->mutex);
            stats.push_back(entry.stats->stats);
        }
    }
    return relay_clock_from(stats, now_us);
}

}  // namespace nv::relay
