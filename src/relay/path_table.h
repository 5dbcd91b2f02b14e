#pragma once
// The running relay paths, the routine that sends one datagram on all of them, the relay clock
// read from them, and the upload hold that a lagging path raises.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay/path_stats.h"
#include "relay/quic_connection.h"

namespace nv::relay {

struct PathEntry {
    ConnectionRef connection;
    PathStatsRef stats;
    std::uint64_t number = 0;
};

struct PathTable {
    std::mutex mutex;
    std::vector<PathEntry> entries;

    void add(PathEntry entry);
    void remove(std::uint64_t number);
    std::size_t size();
};

// While the present time is before its instant, waveform uploads hold back.
class UploadHold {
public:
    void hold_until(std::chrono::steady_clock::time_point until);
    std::optional<std::chrono::steady_clock::time_point> until() const;
    bool holding(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> until_;
};

// The process's one hold; it keeps its value between relay sessions.
UploadHold& upload_hold();

// A backlog above this raises the hold for a second.
inline constexpr std::size_t kUploadHoldBacklog = 1024;

// Sends `payload` as one datagram on every path (shared, not copied); never waits.
void ambrel_send_datagram(PathTable& table, std::vector<std::uint8_t> payload, UploadHold& hold = upload_hold(),
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The debug line for a datagram a path refused.
std::string send_refusal_line(std::uint64_t path_number, std::size_t bytes, std::optional<std::size_t> max,
                              DatagramRefusal refusal);

// The relay-clock stamp (23-bit ticks of 8 µs) from the path with the smallest delay figure.
std::uint32_t relay_clock_now(PathTable& table, std::uint64_t now_us = path_clock_us());

// The same choice over plain stats records, in table order.
std::uint32_t relay_clock_from(const std::vector<PathStats>& paths, std::uint64_t now_us);

}  // namespace nv::relay
