#include "core/msgpack_writer.h"

#include <bit>
#include <limits>
#include <stdexcept>

namespace nv::core::msgpack {

void Writer::put_be(std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) put(static_cast<std::uint8_t>(value >> shift));
}

void Writer::nil() { put(0xc0); }

void Writer::boolean(bool value) { put(value ? 0xc3 : 0xc2); }

void Writer::uint(std::uint64_t value) {
    if (value < 0x80) {
        put(static_cast<std::uint8_t>(value));
    } else if (value <= 0xff) {
        put(0xcc);
        put_be(value, 1);
    } else if (value <= 0xffff) {
        put(0xcd);
        put_be(value, 2);
    } else if (value <= 0xffffffff) {
        put(0xce);
        put_be(value, 4);
    } else {
        put(0xcf);
        put_be(value, 8);
    }
}

void Writer::f32(float value) {
    put(0xca);
    put_be(std::bit_cast<std::uint32_t>(value), 4);
}

void Writer::f64(double value) {
    put(0xcb);
    put_be(std::bit_cast<std::uint64_t>(value), 8);
}

void Writer::length_header(std::size_t length, std::uint8_t fix_base, std::size_t fix_limit, std::uint8_t m8,
                           std::uint8_t m16, std::uint8_t m32) {
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("value too long for MessagePack");
    if (length < fix_limit) {
        put(static_cast<std::uint8_t>(fix_base + length));
    } else if (m8 != 0 && length <= 0xff) {
        put(m8);
        put_be(length, 1);
    } else if (length <= 0xffff) {
        put(m16);
        put_be(length, 2);
    } else {
        put(m32);
        put_be(length, 4);
    }
}

void Writer::str(std::string_view text) {
    length_header(text.size(), 0xa0, 32, 0xd9, 0xda, 0xdb);
    out_.insert(out_.end(), text.begin(), text.end());
}

void Writer::bin(std::span<const std::uint8_t> bytes) {
    length_header(bytes.size(), 0, 0, 0xc4, 0xc5, 0xc6);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void Writer::array_header(std::uint32_t count) { length_header(count, 0x90, 16, 0, 0xdc, 0xdd); }

void Writer::map_header(std::uint32_t count) { length_header(count, 0x80, 16, 0, 0xde, 0xdf); }

}  // namespace nv::core::msgpack
