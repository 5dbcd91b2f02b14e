#include "link/session/measurement_message.h"

#include <algorithm>

#include "link/session/payload.h"

namespace nv::link {

namespace {

constexpr std::uint8_t kPing = 1, kPong = 2;
constexpr std::size_t kHeader = kMeasurementHeader.size() + 1;

std::vector<std::uint8_t> start(std::uint8_t type) {
    std::vector<std::uint8_t> out(kMeasurementHeader.begin(), kMeasurementHeader.end());
    out.push_back(type);
    return out;
}

}  // namespace

std::vector<std::uint8_t> encode_ping(const Ping& ping) {
    auto out = start(kPing);
    std::vector<PayloadEntry> entries{HostTime{ping.host}};
    if (ping.prev_ghost) entries.emplace_back(PrevGhostTime{*ping.prev_ghost});
    // Times are plain microsecond counts here: encoding cannot fail.
    (void)encode_payload_into(entries, out);
    return out;
}

std::optional<std::vector<std::uint8_t>> encode_pong(const SessionId& session, Micros ghost,
                                                     std::span<const std::uint8_t> ping) {
    auto out = start(kPong);
    const PayloadEntry entries[] = {SessionMembership{session}, GhostTime{ghost}};
    (void)encode_payload_into(entries, out);
    const auto echoed = ping.subspan(std::min(ping.size(), kHeader));
    if (out.size() + echoed.size() > kMaxMeasurementMessage) return std::nullopt;
    out.insert(out.end(), echoed.begin(), echoed.end());
    return out;
}

std::expected<MeasurementMessage, std::string> parse_measurement(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxMeasurementMessage) return std::unexpected(std::string("message too long"));
    if (bytes.size() < kHeader) return std::unexpected(std::string("message too short"));
    if (!std::equal(kMeasurementHeader.begin(), kMeasurementHeader.end(), bytes.begin()))
        return std::unexpected(std::string("not a measurement message"));
    const std::uint8_t type = bytes[kMeasurementHeader.size()];
    if (type != kPing && type != kPong) return std::unexpected("unknown message type " + std::to_string(type));
    auto entries = parse_payload_entries(bytes.subspan(kHeader));
    if (!entries) return std::unexpected(to_text(entries.error()));
    std::optional<Micros> host, ghost, prev_ghost;
    std::optional<SessionId> session;
    for (const auto& e : *entries) {
        if (const auto* h = std::get_if<HostTime>(&e); h && !host) host = h->value;
        if (const auto* g = std::get_if<GhostTime>(&e); g && !ghost) ghost = g->value;
        if (const auto* p = std::get_if<PrevGhostTime>(&e); p && !prev_ghost) prev_ghost = p->value;
        if (const auto* s = std::get_if<SessionMembership>(&e); s && !session) session = s->session;
    }
    if (!host) return std::unexpected(std::string("no host time"));
    if (type == kPing) return Ping{*host, prev_ghost};
    if (!ghost || !session) return std::unexpected(std::string("pong without session or ghost time"));
    return Pong{*session, *ghost, *host, prev_ghost};
}

}  // namespace nv::link
