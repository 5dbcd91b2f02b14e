#include "web/chat_plaintext.h"

#include "core/msgpack_reader.h"
#include "core/msgpack_writer.h"

namespace nv::web {

namespace mp = core::msgpack;

namespace {

constexpr mp::FieldSpec kFields[] = {{"sender"}, {"message"}, {"timestamp"}, {"color", false}};
constexpr mp::RecordSpec kSpec{"ChatPlaintext", kFields};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> serialize_chat_plaintext(const ChatPlaintext& p) {
    auto bytes = mp::encode([&](mp::Writer& w) {
        w.map_header(p.color ? 4 : 3);
        w.str("sender");
        w.str(p.sender);
        w.str("message");
        w.str(p.message);
        w.str("timestamp");
        w.uint(p.timestamp);
        if (p.color) {
            w.str("color");
            w.str(*p.color);
        }
    });
    if (!bytes) return std::unexpected(bytes.error().message);
    return std::move(*bytes);
}

std::expected<ChatPlaintext, std::string> deserialize_chat_plaintext(std::span<const std::uint8_t> bytes) {
    auto decoded = mp::decode<ChatPlaintext>(
        bytes, [](mp::Reader& r, const mp::Head& head) -> std::expected<ChatPlaintext, mp::Error> {
            ChatPlaintext p;
            auto e = mp::read_record(r, head, kSpec, [&](std::size_t i, mp::Reader& rr, const mp::Head& h) {
                switch (i) {
                    case 0:
                        return mp::store(p.sender, mp::read_text(rr, h));
                    case 1:
                        return mp::store(p.message, mp::read_text(rr, h));
                    case 2:
                        return mp::store(p.timestamp, mp::read_u64(rr, h));
                    default:
                        if (h.kind == mp::Kind::Nil) return std::expected<void, mp::Error>{};
                        return mp::store(p.color, mp::read_text(rr, h));
                }
            });
            if (!e) return std::unexpected(e.error());
            return p;
        });
    if (!decoded) return std::unexpected(decoded.error().message);
    return std::move(*decoded);
}

}  // namespace nv::web
