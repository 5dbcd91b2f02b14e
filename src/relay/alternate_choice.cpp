#include "relay/alternate_choice.h"

#include "platform/interfaces.h"

namespace nv::relay {

AddressKind classify(const boost::asio::ip::address& address) {
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped()) return classify(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
        if (v6.is_loopback()) return AddressKind::Loopback;
        if (v6.is_unspecified()) return AddressKind::Unspecified;
        if (v6.is_link_local()) return AddressKind::LinkLocal;
        if (v6.is_multicast()) return AddressKind::Multicast;
        if ((v6.to_bytes()[0] & 0xfe) == 0xfc) return AddressKind::Private;  // unique local
        return AddressKind::Public;
    }
    const std::uint32_t a = address.to_v4().to_uint();
    if ((a >> 24) == 127) return AddressKind::Loopback;
    if (a == 0) return AddressKind::Unspecified;
    if ((a >> 16) == 0xa9fe) return AddressKind::LinkLocal;
    if ((a >> 28) == 0xe) return AddressKind::Multicast;
    if (a == 0xffffffff) return AddressKind::Broadcast;
    if ((a >> 24) == 10 || (a >> 20) == 0xac1 || (a >> 16) == 0xc0a8 || (a >> 22) == (0x6440 >> 6))
        return AddressKind::Private;
    return AddressKind::Public;
}

const AmbrelNode* room_node(const NodeList& nodes) {
    for (const auto& n : nodes)
        if (n.self) return &n;
    return nullptr;
}

std::vector<Candidate> alternate_candidates(const NodeList& nodes, const SkippedNodes& skipped,
                                            std::chrono::steady_clock::time_point now, AddressKind room_kind) {
    const AmbrelNode* room = room_node(nodes);
    std::vector<Candidate> out;
    for (const auto& n : nodes) {
        if (n.self) continue;
        if (room && n.id == room->id) continue;
        if (auto it = skipped.find(n.id); it != skipped.end() && it->second > now) continue;
        auto parsed = platform::parse_ipv4(n.ipv4);
        if (!parsed) continue;
        const boost::asio::ip::address address = boost::asio::ip::address_v4(*parsed);
        const auto kind = classify(address);
        if (kind != AddressKind::Public && kind != room_kind) continue;
        out.push_back({n.id, n.az, boost::asio::ip::udp::endpoint(address, 443)});
    }
    return out;
}

std::optional<Candidate> choose_alternate(const NodeList& nodes, const std::vector<Candidate>& candidates,
                                          const std::optional<std::string>& current) {
    if (current)
        for (const auto& c : candidates)
            if (c.id == *current) return c;
    const AmbrelNode* room = room_node(nodes);
    if (room && !room->az.empty())
        for (const auto& c : candidates)
            if (c.az != room->az) return c;
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

}  // namespace nv::relay
