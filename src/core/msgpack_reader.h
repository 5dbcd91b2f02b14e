#pragma once
// Schema-driven MessagePack reader for the records that arrive from YRP senders, the cache
// files and the web page. Hand-written because the accepted forms (map by name or position,
// array, bin read byte by byte) and the error texts are fixed by the records, not by a library.
//
// Safety: nothing is read beyond the input, an array or map header that claims more elements
// than bytes remain fails at once, and containers nest at most kDepthBudget - 1 deep.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/msgpack_error.h"

namespace nv::core::msgpack {

enum class Kind : std::uint8_t { Nil, Bool, UInt, NegInt, F32, F64, Str, Bin, Ext, Array, Map, Reserved };

// A value's marker with its fixed-width data: the number, or the length/count of what follows.
struct Head {
    Kind kind = Kind::Nil;
    std::uint8_t marker = 0xc0;
    std::uint64_t u = 0;  // UInt value, Bool 0/1, or the length (Str/Bin/Ext) or count (Array/Map)
    std::int64_t i = 0;   // NegInt value
    double f = 0.0;       // F32 (widened exactly) and F64

    static Head byte(std::uint8_t value) { return Head{Kind::UInt, value, value, 0, 0.0}; }
};

inline constexpr std::uint16_t kDepthBudget = 1024;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Reads the next marker and its fixed-width data (not a text's or bin's bytes).
    std::expected<Head, Error> next();
    // The `length` bytes of a text, bin or ext whose head was just read.
    std::expected<std::span<const std::uint8_t>, Error> payload(std::uint64_t length);
    // Skips what follows `head` (payload bytes, elements), under the nesting budget.
    std::expected<void, Error> skip(const Head& head);
    // Enters a container; fails when that would exhaust the nesting budget.
    std::expected<void, Error> enter();
    void leave() { ++depth_; }

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    bool fixed(int width, std::uint64_t& out);  // big-endian; false when the input is too short

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::uint16_t depth_ = kDepthBudget;
};

// ---- error texts ----
std::string marker_name(std::uint8_t marker);
Error wrong_marker(const Head& head);
// What was found, for "invalid type"/"invalid value" messages ("integer `5`", "map", ...).
// Reads a text's bytes to quote it.
std::expected<std::string, Error> describe(Reader& r, const Head& head);
// "invalid type: {found}, expected {expected}"; ext and the reserved marker give "wrong msgpack marker".
Error invalid_type(Reader& r, const Head& head, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::uint64_t length, std::string_view expected);
Error length_mismatch(std::uint64_t expected);

// ---- field kinds ----
std::expected<double, Error> read_f64(Reader& r, const Head& head);
// Nearest float, as IEEE 754 rounds (out of range gives the largest float or infinity); a plain
// cast of an out-of-range double is undefined behaviour.
float narrow_to_f32(double value);
std::expected<float, Error> read_f32(Reader& r, const Head& head);
// Any integer encoding whose value is 0 … max; `name` is "u8", "u32" or "u64".
std::expected<std::uint64_t, Error> read_uint(Reader& r, const Head& head, std::uint64_t max, std::string_view name);
std::expected<std::uint8_t, Error> read_u8(Reader& r, const Head& head);
std::expected<std::uint32_t, Error> read_u32(Reader& r, const Head& head);
std::expected<std::uint64_t, Error> read_u64(Reader& r, const Head& head);
std::expected<bool, Error> read_bool(Reader& r, const Head& head);
// str or bin holding valid UTF-8.
std::expected<std::string, Error> read_text(Reader& r, const Head& head);
// bin, str (its bytes) or an array of integers 0 … 255.
std::expected<std::vector<std::uint8_t>, Error> read_bytes(Reader& r, const Head& head);

// Exactly N bytes: a bin, an array of integers 0 … 255, and (when allowed) a str.
struct FixedBytesRule {
    std::string_view expected;     // e.g. "a byte array of length 32"
    bool accept_str = true;
    bool longer_is_mismatch = false;  // longer input: "array had incorrect length" instead of invalid length
};
std::expected<void, Error> read_fixed_bytes(Reader& r, const Head& head, std::span<std::uint8_t> out,
                                            const FixedBytesRule& rule);

// Rust-style description of the first UTF-8 fault, or empty when the bytes are valid UTF-8.
std::string utf8_fault(std::span<const std::uint8_t> bytes);

// Initial capacity for a list whose header claims `count` elements: never more than 1 MiB.
template <typename T>
std::size_t list_reserve(std::uint64_t count) {
    constexpr std::uint64_t cap = (std::uint64_t{1} << 20) / (sizeof(T) < 8 ? 8 : sizeof(T));
    return static_cast<std::size_t>(count < cap ? count : cap);
}

// A list: an array whose elements are read by `element(reader, head)`, or a bin whose bytes are
// each given to `element` as an unsigned integer. Anything else is refused ("a sequence").
template <typename T, typename Element>
std::expected<std::vector<T>, Error> read_list(Reader& r, const Head& head, Element&& element) {
    std::vector<T> out;
    if (head.kind == Kind::Bin) {
        auto bytes = r.payload(head.u);
        if (!bytes) return std::unexpected(bytes.error());
        out.reserve(list_reserve<T>(bytes->size()));
        for (std::uint8_t b : *bytes) {
            auto v = element(r, Head::byte(b));
            if (!v) return std::unexpected(v.error());
            out.push_back(std::move(*v));
        }
        return out;
    }
    if (head.kind != Kind::Array) return std::unexpected(invalid_type(r, head, "a sequence"));
    if (auto e = r.enter(); !e) return std::unexpected(e.error());
    out.reserve(list_reserve<T>(head.u));
    for (std::uint64_t n = 0; n < head.u; ++n) {
        auto h = r.next();
        if (!h) return std::unexpected(h.error());
        auto v = element(r, *h);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
    }
    r.leave();
    return out;
}

// Stores a successfully read value into a record field.
template <typename T, typename V>
std::expected<void, Error> store(T& field, std::expected<V, Error> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// ---- records ----
struct FieldSpec {
    std::string_view name;
    bool required = true;
};

struct RecordSpec {
    std::string_view name;  // "YrpTimePacket": errors expect "struct YrpTimePacket [with N elements]"
    std::span<const FieldSpec> fields;
};

// "struct {name}"
std::string fmt_struct(const RecordSpec& spec);

namespace detail {
// Field index of a key, -1 when it names no field. Senders write fields in order, so the field
// after the previous match (`hint`) is tried first.
std::expected<int, Error> match_key(Reader& r, const Head& key, const RecordSpec& spec, std::size_t hint);
Error record_error_missing(const RecordSpec& spec, std::size_t index);
Error record_error_duplicate(const RecordSpec& spec, std::size_t index);
Error record_error_short(const RecordSpec& spec, std::size_t index);
}  // namespace detail

// Reads a record whose head was read: a map keyed by field name (text or bin) or position, an
// array in field order, or a bin read as an array of its bytes. `field(index, reader, head)`
// reads the value of field `index` into the caller's record; fields not given keep the caller's
// defaults. Unknown keys are skipped; repeated keys and missing required fields fail.
template <typename Field>
std::expected<void, Error> read_record(Reader& r, const Head& head, const RecordSpec& spec, Field&& field) {
    const std::size_t count = spec.fields.size();
    auto by_position = [&](std::uint64_t length, auto&& element_head) -> std::expected<void, Error> {
        for (std::size_t i = 0; i < count; ++i) {
            if (i >= length) {
                for (std::size_t j = i; j < count; ++j)
                    if (spec.fields[j].required) return std::unexpected(detail::record_error_short(spec, j));
                return {};
            }
            auto h = element_head(i);
            if (!h) return std::unexpected(h.error());
            if (auto e = field(i, r, *h); !e) return e;
        }
        if (length > count) return std::unexpected(length_mismatch(count));
        return {};
    };
    switch (head.kind) {
        case Kind::Map: {
            if (auto e = r.enter(); !e) return e;
            std::uint64_t seen = 0;
            std::size_t hint = 0;
            for (std::uint64_t n = 0; n < head.u; ++n) {
                auto key = r.next();
                if (!key) return std::unexpected(key.error());
                auto index = detail::match_key(r, *key, spec, hint);
                if (!index) return std::unexpected(index.error());
                auto value = r.next();
                if (!value) return std::unexpected(value.error());
                if (*index < 0) {
                    if (auto e = r.skip(*value); !e) return e;
                    continue;
                }
                const auto bit = std::uint64_t{1} << *index;
                if (seen & bit) return std::unexpected(detail::record_error_duplicate(spec, *index));
                seen |= bit;
                hint = static_cast<std::size_t>(*index) + 1;
                if (auto e = field(static_cast<std::size_t>(*index), r, *value); !e) return e;
            }
            for (std::size_t i = 0; i < count; ++i)
                if (spec.fields[i].required && !(seen & (std::uint64_t{1} << i)))
                    return std::unexpected(detail::record_error_missing(spec, i));
            r.leave();
            return {};
        }
        case Kind::Array: {
            if (auto e = r.enter(); !e) return e;
            auto result = by_position(head.u, [&](std::size_t) { return r.next(); });
            if (result) r.leave();
            return result;
        }
        case Kind::Bin: {
            auto bytes = r.payload(head.u);
            if (!bytes) return std::unexpected(bytes.error());
            return by_position(bytes->size(), [&](std::size_t i) -> std::expected<Head, Error> {
                return Head::byte((*bytes)[i]);
            });
        }
        default:
            return std::unexpected(invalid_type(r, head, fmt_struct(spec)));
    }
}

// Reads one top-level record of type T from the start of `bytes` with a fresh nesting budget;
// bytes after the record are not examined.
template <typename T, typename ReadFn>
std::expected<T, Error> decode(std::span<const std::uint8_t> bytes, ReadFn&& read) {
    Reader r(bytes);
    auto head = r.next();
    if (!head) return std::unexpected(head.error());
    return read(r, *head);
}

}  // namespace nv::core::msgpack
