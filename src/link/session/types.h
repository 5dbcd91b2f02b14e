#pragma once
// Identifiers and payload values that Link peers exchange.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace nv::link {

// 8 raw bytes, compared as bytes; printed "0x" + the bytes in stored order.
struct NodeId {
    std::array<std::uint8_t, 8> bytes{};
    bool operator==(const NodeId&) const = default;
};
struct SessionId {
    std::array<std::uint8_t, 8> bytes{};
    bool operator==(const SessionId&) const = default;
};

std::string to_text(const NodeId& id);
std::string to_text(const SessionId& id);

// A non-negative span of whole seconds and nanoseconds.
struct LinkDuration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;  // below 1'000'000'000
    bool operator==(const LinkDuration&) const = default;
};

struct Timeline {
    double tempo = 0.0;
    std::int64_t beat_origin = 0;  // micro-beats: 1'000'000 per beat
    LinkDuration time_origin;
    bool operator==(const Timeline&) const = default;
};

struct StartStopState {
    bool is_playing = false;
    std::int64_t beats = 0;  // micro-beats
    LinkDuration time;
    bool operator==(const StartStopState&) const = default;
};

struct Endpoint4 {
    std::uint32_t address = 0;  // host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint4&) const = default;
};

// Payload entry kinds; host, ghost and previous ghost times are microseconds.
struct HostTime {
    std::chrono::microseconds value{0};
    bool operator==(const HostTime&) const = default;
};
struct GhostTime {
    std::chrono::microseconds value{0};
    bool operator==(const GhostTime&) const = default;
};
struct PrevGhostTime {
    std::chrono::microseconds value{0};
    bool operator==(const PrevGhostTime&) const = default;
};
struct SessionMembership {
    SessionId session;
    bool operator==(const SessionMembership&) const = default;
};
struct MeasurementEndpointV4 {
    Endpoint4 endpoint;
    bool operator==(const MeasurementEndpointV4&) const = default;
};
struct AudioEndpointV4 {
    Endpoint4 endpoint;
    bool operator==(const AudioEndpointV4&) const = default;
};

using PayloadEntry = std::variant<HostTime, GhostTime, PrevGhostTime, Timeline, SessionMembership, StartStopState,
                                  MeasurementEndpointV4, AudioEndpointV4>;

}  // namespace nv::link
