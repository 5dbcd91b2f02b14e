#include "link/session/measurement_message.h"

#include <algorithm>
#include <optional>

#include "link/session/payload.h"

namespace nv::link {

namespace {
constexpr std::uint8_t kPing = 1, kPong = 2;
constexpr std::size_t kHeader = kMeasurementTag.size() + 1;
}  // namespace

std::vector<std::uint8_t> encode_measurement(const MeasurementMessage& message) {
    std::vector<std::uint8_t> out(kMeasurementTag.begin(), kMeasurementTag.end());
    std::vector<PayloadEntry> entries;
    if (const auto* ping = std::get_if<Ping>(&message)) {
        out.push_back(kPing);
        entries.emplace_back(HostTime{ping->host});
    } else {
        const auto& pong = std::get<Pong>(message);
        out.push_back(kPong);
        entries.emplace_back(SessionMembership{pong.session});
        entries.emplace_back(GhostTime{pong.ghost});
        entries.emplace_back(HostTime{pong.host});
    }
    // Times are plain microsecond counts here: encoding cannot fail.
    (void)encode_payload_into(entries, out);
    return out;
}

std::expected<MeasurementMessage, std::string> parse_measurement(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxMeasurementMessage) return std::unexpected(std::string("message too long"));
    if (bytes.size() < kHeader) return std::unexpected(std::string("message too short"));
    if (!std::equal(kMeasurementTag.begin(), kMeasurementTag.end(), bytes.begin()))
        return std::unexpected(std::string("not a measurement message"));
    const std::uint8_t type = bytes[kMeasurementTag.size()];
    if (type != kPing && type != kPong) return std::unexpected("unknown message type " + std::to_string(type));
    auto entries = parse_payload_entries(bytes.subspan(kHeader));
    if (!entries) return std::unexpected(to_text(entries.error()));
    std::optional<Micros> host, ghost;
    std::optional<SessionId> session;
    for (const auto& e : *entries) {
        if (const auto* h = std::get_if<HostTime>(&e)) host = h->value;
        if (const auto* g = std::get_if<GhostTime>(&e)) ghost = g->value;
        if (const auto* s = std::get_if<SessionMembership>(&e)) session = s->session;
    }
    if (!host) return std::unexpected(std::string("no host time"));
    if (type == kPing) return Ping{*host};
    if (!ghost || !session) return std::unexpected(std::string("pong without session or ghost time"));
    return Pong{*session, *ghost, *host};
}

}  // namespace nv::link
