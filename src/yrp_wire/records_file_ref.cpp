#include "yrp_wire/records_file_ref.h"

#include "core/msgpack_reader.h"

namespace nv::yrp_wire {

namespace mp = core::msgpack;
using mp::Head;
using mp::Reader;

namespace {
constexpr mp::FieldSpec kFields[] = {{"Path"}, {"Hash", false}};
constexpr mp::RecordSpec kSpec{"FileRef", kFields};
}  // namespace

std::expected<FileRef, DecodeError> decode_file_ref(std::span<const std::uint8_t> bytes) {
    return mp::decode<FileRef>(bytes, [](Reader& r, const Head& head) -> std::expected<FileRef, DecodeError> {
        FileRef f;
        auto e = mp::read_record(r, head, kSpec, [&](std::size_t i, Reader& rr, const Head& h) {
            return mp::store(i == 0 ? f.path : f.hash, mp::read_text(rr, h));
        });
        if (!e) return std::unexpected(e.error());
        return f;
    });
}

}  // namespace nv::yrp_wire
