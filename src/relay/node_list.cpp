#include "relay/node_list.h"

#include <array>

#include "core/msgpack_reader.h"

namespace nv::relay {

namespace mp = core::msgpack;

namespace {

using Result = std::expected<void, mp::Error>;

constexpr std::array<mp::FieldSpec, 2> kEnvelopeFields{{{"Type", true}, {"Data", true}}};
constexpr mp::RecordSpec kEnvelope{"AmbrelServerEnvelope", kEnvelopeFields};
constexpr std::array<mp::FieldSpec, 1> kInnerFields{{{"nodes", true}}};
constexpr mp::RecordSpec kInner{"AmbrelNodesInner", kInnerFields};
constexpr std::array<mp::FieldSpec, 4> kNodeFields{{{"id", true}, {"ipv4", false}, {"az", false}, {"self", false}}};
constexpr mp::RecordSpec kNode{"AmbrelNode", kNodeFields};

// A record is a map or an array; a bin is no record here.
Result must_be_record(mp::Reader& r, const mp::Head& head, const mp::RecordSpec& spec) {
    if (head.kind == mp::Kind::Map || head.kind == mp::Kind::Array) return {};
    return std::unexpected(mp::invalid_type(r, head, mp::fmt_struct(spec)));
}

std::expected<AmbrelNode, mp::Error> read_node(mp::Reader& r, const mp::Head& head) {
    if (auto e = must_be_record(r, head, kNode); !e) return std::unexpected(e.error());
    AmbrelNode node;
    auto ok = mp::read_record(r, head, kNode, [&](std::size_t i, mp::Reader& rr, const mp::Head& h) -> Result {
        switch (i) {
            case 0:
                return mp::store(node.id, mp::read_text(rr, h));
            case 1:
                return mp::store(node.ipv4, mp::read_text(rr, h));
            case 2:
                return mp::store(node.az, mp::read_text(rr, h));
            default:
                return mp::store(node.self, mp::read_bool(rr, h));
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return node;
}

}  // namespace

std::optional<NodeList> decode_node_list_message(std::span<const std::uint8_t> envelope) {
    std::string type;
    std::vector<std::uint8_t> data;
    auto env = mp::decode<bool>(envelope, [&](mp::Reader& r, const mp::Head& head) -> std::expected<bool, mp::Error> {
        if (auto e = must_be_record(r, head, kEnvelope); !e) return std::unexpected(e.error());
        auto ok = mp::read_record(r, head, kEnvelope, [&](std::size_t i, mp::Reader& rr, const mp::Head& h) -> Result {
            if (i == 0) return mp::store(type, mp::read_text(rr, h));
            // Data is a bin or an array of byte values, never text.
            if (h.kind == mp::Kind::Str) return std::unexpected(mp::invalid_type(rr, h, "a byte array"));
            return mp::store(data, mp::read_bytes(rr, h));
        });
        if (!ok) return std::unexpected(ok.error());
        return true;
    });
    if (!env || type != "nodes") return std::nullopt;

    NodeList nodes;
    auto inner = mp::decode<bool>(data, [&](mp::Reader& r, const mp::Head& head) -> std::expected<bool, mp::Error> {
        if (auto e = must_be_record(r, head, kInner); !e) return std::unexpected(e.error());
        auto ok = mp::read_record(r, head, kInner, [&](std::size_t, mp::Reader& rr, const mp::Head& h) -> Result {
            return mp::store(nodes, mp::read_list<AmbrelNode>(rr, h, read_node));
        });
        if (!ok) return std::unexpected(ok.error());
        return true;
    });
    if (!inner) return std::nullopt;
    return nodes;
}

bool publish_node_list(NodeListWatch& watch, NodeList nodes) {
    return watch.replace_if_changed(std::optional<NodeList>(std::move(nodes)));
}

}  // namespace nv::relay
