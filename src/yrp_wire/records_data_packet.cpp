#include "yrp_wire/records_data_packet.h"

#include "core/msgpack_reader.h"
#include "core/msgpack_writer.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::Head;
using mp::Reader;

namespace {

constexpr mp::FieldSpec kFields[] = {{"Type"},  {"Hash"},          {"Total"},
                                     {"Order"}, {"TotalPackets", false}, {"Data"}};
constexpr mp::RecordSpec kSpec{"YrpDataPacket", kFields};
constexpr mp::FixedBytesRule kHashRule{"an array of length 32", false, true};

}  // namespace

std::expected<std::vector<std::uint8_t>, DecodeError> YrpDataPacket::serialize(const YrpDataPacket& p) {
    return mp::encode([&](mp::Writer& w) {
        w.map_header(6);
        w.str("Type");
        w.str(p.type);
        w.str("Hash");
        w.array_header(static_cast<std::uint32_t>(p.hash.size()));
        for (std::uint8_t b : p.hash) w.uint(b);
        w.str("Total");
        w.uint(p.total);
        w.str("Order");
        w.uint(p.order);
        w.str("TotalPackets");
        w.uint(p.total_packets);
        w.str("Data");
        w.bin(p.data);
    });
}

std::expected<std::vector<std::uint8_t>, DecodeError> YrpDataPacket::serialize_datagram(const YrpDataPacket& p) {
    auto body = serialize(p);
    if (!body) return body;
    body->insert(body->begin(), static_cast<std::uint8_t>(YrpPacketKind::DataPacket));
    return body;
}

std::expected<YrpDataPacket, DecodeError> YrpDataPacket::deserialize(std::span<const std::uint8_t> bytes) {
    return mp::decode<YrpDataPacket>(bytes, [](Reader& r, const Head& head) -> std::expected<YrpDataPacket, DecodeError> {
        YrpDataPacket p;
        auto e = mp::read_record(r, head, kSpec, [&](std::size_t i, Reader& rr, const Head& h) {
            switch (i) {
                case 0: return mp::store(p.type, mp::read_text(rr, h));
                case 1: return mp::read_fixed_bytes(rr, h, p.hash, kHashRule);
                case 2: return mp::store(p.total, mp::read_u64(rr, h));
                case 3: return mp::store(p.order, mp::read_u32(rr, h));
                case 4: return mp::store(p.total_packets, mp::read_u32(rr, h));
                default: return mp::store(p.data, mp::read_bytes(rr, h));
            }
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

}  // namespace nv::yrp_wire
