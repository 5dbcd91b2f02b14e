#pragma once
// MessagePack writer. Every header and number takes its shortest form, except where a record
// asks for a fixed width (f32/f64 are always written at their width).
#include <cstdint>
#include <expected>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/msgpack_error.h"

namespace nv::core::msgpack {

class Writer {
public:
    void nil();
    void boolean(bool value);
    void uint(std::uint64_t value);
    void f32(float value);
    void f64(double value);
    void str(std::string_view text);
    void bin(std::span<const std::uint8_t> bytes);
    void array_header(std::uint32_t count);
    void map_header(std::uint32_t count);

    const std::vector<std::uint8_t>& bytes() const { return out_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    void put(std::uint8_t byte) { out_.push_back(byte); }
    void put_be(std::uint64_t value, int width);
    void length_header(std::size_t length, std::uint8_t fix_base, std::size_t fix_limit, std::uint8_t m8,
                       std::uint8_t m16, std::uint8_t m32);

    std::vector<std::uint8_t> out_;
};

// Runs `fill` on a fresh writer and returns its bytes. Writing only fails when memory (or a
// length beyond the format's 32-bit limit) cannot be had; that comes back as an error.
template <typename Fill>
std::expected<std::vector<std::uint8_t>, Error> encode(Fill&& fill) {
    try {
        Writer w;
        fill(w);
        return w.take();
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error{"out of memory"});
    } catch (const std::length_error& e) {
        return std::unexpected(Error{e.what()});
    }
}

}  // namespace nv::core::msgpack
