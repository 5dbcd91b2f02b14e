#include "core/msgpack_reader.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>

namespace nv::core::msgpack {

namespace {

constexpr std::string_view kShortBuffer = "failed to fill whole buffer";

Error eof_marker() { return Error{fmt::format("IO error while reading marker: {}", kShortBuffer)}; }
Error eof_data() { return Error{fmt::format("IO error while reading data: {}", kShortBuffer)}; }
Error eof_payload() { return Error{"IO error while reading data: unexpected end of file"}; }

std::string float_text(double v) {
    // Whole numbers keep a decimal point so 200.0 does not read like an integer.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) return fmt::format("{:.1f}", v);
    return fmt::format("{}", v);
}

std::string quote(std::span<const std::uint8_t> bytes) {
    std::string out = "\"";
    for (std::uint8_t c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

bool is_number(Kind k) { return k == Kind::UInt || k == Kind::NegInt || k == Kind::F32 || k == Kind::F64; }

// Numeric fields take numbers; nil and booleans are a wrong type, anything else a wrong marker.
Error not_a_number(Reader& r, const Head& head, std::string_view expected) {
    if (head.kind == Kind::Nil || head.kind == Kind::Bool) return invalid_type(r, head, expected);
    return wrong_marker(head);
}

double as_double(const Head& head) {
    switch (head.kind) {
        case Kind::UInt: return static_cast<double>(head.u);
        case Kind::NegInt: return static_cast<double>(head.i);
        default: return head.f;
    }
}

}  // namespace

// ---- Reader ----

bool Reader::fixed(int width, std::uint64_t& out) {
    if (remaining() < static_cast<std::size_t>(width)) return false;
    std::uint64_t v = 0;
    for (int n = 0; n < width; ++n) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(n)];
    pos_ += static_cast<std::size_t>(width);
    out = v;
    return true;
}

std::expected<Head, Error> Reader::next() {
    if (remaining() == 0) return std::unexpected(eof_marker());
    const std::uint8_t m = bytes_[pos_++];
    // Single-byte forms first: they are most of every record.
    if (m <= 0x7f) return Head{Kind::UInt, m, m, 0, 0.0};
    if (m >= 0xe0) return Head{Kind::NegInt, m, 0, static_cast<std::int8_t>(m), 0.0};
    if (m >= 0xa0 && m <= 0xbf) return Head{Kind::Str, m, static_cast<std::uint64_t>(m & 0x1f), 0, 0.0};

    Head h{Kind::Nil, m, 0, 0, 0.0};
    bool complete = true;
    switch (m) {
        case 0xc0: break;
        case 0xc1: h.kind = Kind::Reserved; break;
        case 0xc2:
        case 0xc3:
            h.kind = Kind::Bool;
            h.u = m - 0xc2u;
            break;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            h.kind = Kind::Bin;
            complete = fixed(1 << (m - 0xc4), h.u);
            break;
        case 0xc7:
        case 0xc8:
        case 0xc9: {
            std::uint64_t type = 0;
            h.kind = Kind::Ext;
            complete = fixed(1 << (m - 0xc7), h.u) && fixed(1, type);  // length, then type byte
            break;
        }
        case 0xca: {
            std::uint64_t bits = 0;
            h.kind = Kind::F32;
            complete = fixed(4, bits);
            h.f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
            break;
        }
        case 0xcb: {
            std::uint64_t bits = 0;
            h.kind = Kind::F64;
            complete = fixed(8, bits);
            h.f = std::bit_cast<double>(bits);
            break;
        }
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            h.kind = Kind::UInt;
            complete = fixed(1 << (m - 0xcc), h.u);
            break;
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3: {
            const int width = 1 << (m - 0xd0);
            std::uint64_t bits = 0;
            complete = fixed(width, bits);
            // Sign-extend from the encoded width.
            const int shift = 64 - width * 8;
            const auto v = static_cast<std::int64_t>(bits << shift) >> shift;
            if (v >= 0) {  // a signed encoding of a non-negative value reads as unsigned
                h.kind = Kind::UInt;
                h.u = static_cast<std::uint64_t>(v);
            } else {
                h.kind = Kind::NegInt;
                h.i = v;
            }
            break;
        }
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8: {
            std::uint64_t type = 0;
            h.kind = Kind::Ext;
            h.u = std::uint64_t{1} << (m - 0xd4);
            complete = fixed(1, type);
            break;
        }
        case 0xd9:
        case 0xda:
        case 0xdb:
            h.kind = Kind::Str;
            complete = fixed(1 << (m - 0xd9), h.u);
            break;
        case 0xdc:
        case 0xdd:
            h.kind = Kind::Array;
            complete = fixed(m == 0xdc ? 2 : 4, h.u);
            break;
        case 0xde:
        case 0xdf:
            h.kind = Kind::Map;
            complete = fixed(m == 0xde ? 2 : 4, h.u);
            break;
        default:
            h.kind = m <= 0x8f ? Kind::Map : Kind::Array;  // fixmap 0x80-0x8f, fixarray 0x90-0x9f
            h.u = m & 0x0f;
            break;
    }
    if (!complete) return std::unexpected(eof_data());
    if (h.kind == Kind::Array || h.kind == Kind::Map) {
        // Every element takes at least one byte (a map entry two): a larger count cannot be real.
        const std::uint64_t need = h.kind == Kind::Map ? h.u * 2 : h.u;
        if (need > remaining()) return std::unexpected(eof_marker());
    }
    return h;
}

std::expected<std::span<const std::uint8_t>, Error> Reader::payload(std::uint64_t length) {
    if (length > remaining()) {
        pos_ = bytes_.size();
        return std::unexpected(eof_payload());
    }
    auto out = bytes_.subspan(pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return out;
}

std::expected<void, Error> Reader::enter() {
    if (depth_ <= 1) return std::unexpected(Error{"depth limit exceeded"});
    --depth_;
    return {};
}

std::expected<void, Error> Reader::skip(const Head& head) {
    switch (head.kind) {
        case Kind::Str:
        case Kind::Bin:
        case Kind::Ext: {
            auto p = payload(head.u);
            if (!p) return std::unexpected(p.error());
            return {};
        }
        case Kind::Array:
        case Kind::Map: {
            if (auto e = enter(); !e) return e;
            const std::uint64_t n = head.kind == Kind::Map ? head.u * 2 : head.u;
            for (std::uint64_t k = 0; k < n; ++k) {
                auto h = next();
                if (!h) return std::unexpected(h.error());
                if (auto e = skip(*h); !e) return e;
            }
            leave();
            return {};
        }
        case Kind::Reserved: return std::unexpected(wrong_marker(head));
        default: return {};
    }
}

// ---- error texts ----

std::string marker_name(std::uint8_t m) {
    if (m <= 0x7f) return fmt::format("FixPos({})", m);
    if (m >= 0xe0) return fmt::format("FixNeg({})", static_cast<std::int8_t>(m));
    if (m <= 0x8f) return fmt::format("FixMap({})", m & 0x0f);
    if (m <= 0x9f) return fmt::format("FixArray({})", m & 0x0f);
    if (m <= 0xbf) return fmt::format("FixStr({})", m & 0x1f);
    static constexpr std::string_view names[] = {
        "Null",    "Reserved", "False",   "True",    "Bin8",    "Bin16",    "Bin32",    "Ext8",
        "Ext16",   "Ext32",    "F32",     "F64",     "U8",      "U16",      "U32",      "U64",
        "I8",      "I16",      "I32",     "I64",     "FixExt1", "FixExt2",  "FixExt4",  "FixExt8",
        "FixExt16", "Str8",    "Str16",   "Str32",   "Array16", "Array32",  "Map16",    "Map32"};
    return std::string(names[m - 0xc0]);
}

Error wrong_marker(const Head& head) { return Error{fmt::format("wrong msgpack marker {}", marker_name(head.marker))}; }

std::expected<std::string, Error> describe(Reader& r, const Head& head) {
    switch (head.kind) {
        case Kind::Nil: return std::string("unit value");
        case Kind::Bool: return fmt::format("boolean `{}`", head.u != 0);
        case Kind::UInt: return fmt::format("integer `{}`", head.u);
        case Kind::NegInt: return fmt::format("integer `{}`", head.i);
        case Kind::F32:
        case Kind::F64: return fmt::format("floating point `{}`", float_text(head.f));
        case Kind::Str: {
            auto p = r.payload(head.u);
            if (!p) return std::unexpected(p.error());
            return "string " + quote(*p);
        }
        case Kind::Bin: return std::string("byte array");
        case Kind::Array: return std::string("sequence");
        case Kind::Map: return std::string("map");
        case Kind::Ext:
        case Kind::Reserved: break;
    }
    return std::unexpected(wrong_marker(head));
}

Error invalid_type(Reader& r, const Head& head, std::string_view expected) {
    auto found = describe(r, head);
    if (!found) return found.error();
    return Error{fmt::format("invalid type: {}, expected {}", *found, expected)};
}

Error invalid_value(std::string_view found, std::string_view expected) {
    return Error{fmt::format("invalid value: {}, expected {}", found, expected)};
}

Error invalid_length(std::uint64_t length, std::string_view expected) {
    return Error{fmt::format("invalid length {}, expected {}", length, expected)};
}

Error length_mismatch(std::uint64_t expected) {
    return Error{fmt::format("array had incorrect length, expected {}", expected)};
}

std::string fmt_struct(const RecordSpec& spec) { return fmt::format("struct {}", spec.name); }

// ---- field kinds ----

std::expected<double, Error> read_f64(Reader& r, const Head& head) {
    if (!is_number(head.kind)) return std::unexpected(not_a_number(r, head, "f64"));
    return as_double(head);
}

std::expected<float, Error> read_f32(Reader& r, const Head& head) {
    if (!is_number(head.kind)) return std::unexpected(not_a_number(r, head, "f32"));
    if (head.kind == Kind::F32) return static_cast<float>(head.f);  // exact: it was a float
    if (head.kind == Kind::UInt) return static_cast<float>(head.u);
    if (head.kind == Kind::NegInt) return static_cast<float>(head.i);
    return narrow_to_f32(head.f);
}

float narrow_to_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    constexpr double overflow = max + 0x1p103;  // half an ulp above the largest float rounds to infinity
    if (std::isnan(d) || std::fabs(d) <= max) return static_cast<float>(d);
    const float sign = std::signbit(d) ? -1.0f : 1.0f;
    if (std::fabs(d) < overflow) return sign * std::numeric_limits<float>::max();
    return sign * std::numeric_limits<float>::infinity();
}

std::expected<std::uint64_t, Error> read_uint(Reader& r, const Head& head, std::uint64_t max, std::string_view name) {
    switch (head.kind) {
        case Kind::UInt:
            if (head.u > max) return std::unexpected(invalid_value(fmt::format("integer `{}`", head.u), name));
            return head.u;
        case Kind::NegInt: return std::unexpected(invalid_value(fmt::format("integer `{}`", head.i), name));
        case Kind::F32:
        case Kind::F64:
        case Kind::Nil:
        case Kind::Bool: return std::unexpected(invalid_type(r, head, name));
        default: return std::unexpected(wrong_marker(head));
    }
}

std::expected<std::uint8_t, Error> read_u8(Reader& r, const Head& head) {
    auto v = read_uint(r, head, 0xff, "u8");
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint8_t>(*v);
}

std::expected<std::uint32_t, Error> read_u32(Reader& r, const Head& head) {
    auto v = read_uint(r, head, 0xffffffffu, "u32");
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint64_t, Error> read_u64(Reader& r, const Head& head) {
    return read_uint(r, head, ~std::uint64_t{0}, "u64");
}

std::expected<bool, Error> read_bool(Reader& r, const Head& head) {
    if (head.kind != Kind::Bool) return std::unexpected(invalid_type(r, head, "a boolean"));
    return head.u != 0;
}

std::expected<std::string, Error> read_text(Reader& r, const Head& head) {
    if (head.kind != Kind::Str && head.kind != Kind::Bin) return std::unexpected(invalid_type(r, head, "a string"));
    auto p = r.payload(head.u);
    if (!p) return std::unexpected(p.error());
    if (auto fault = utf8_fault(*p); !fault.empty()) {
        if (head.kind == Kind::Bin) return std::unexpected(invalid_value("byte array", "a string"));
        return std::unexpected(Error{fmt::format("string found to be invalid utf8: {}", fault)});
    }
    return std::string(reinterpret_cast<const char*>(p->data()), p->size());
}

std::expected<std::vector<std::uint8_t>, Error> read_bytes(Reader& r, const Head& head) {
    if (head.kind == Kind::Str || head.kind == Kind::Bin) {
        auto p = r.payload(head.u);
        if (!p) return std::unexpected(p.error());
        return std::vector<std::uint8_t>(p->begin(), p->end());
    }
    if (head.kind != Kind::Array) return std::unexpected(invalid_type(r, head, "a byte array"));
    return read_list<std::uint8_t>(r, head, [](Reader& rr, const Head& h) { return read_u8(rr, h); });
}

std::expected<void, Error> read_fixed_bytes(Reader& r, const Head& head, std::span<std::uint8_t> out,
                                            const FixedBytesRule& rule) {
    const std::size_t n = out.size();
    auto check_length = [&](std::uint64_t length) -> std::expected<void, Error> {
        if (length < n || (length > n && !rule.longer_is_mismatch))
            return std::unexpected(invalid_length(length, rule.expected));
        if (length > n) return std::unexpected(length_mismatch(n));
        return {};
    };
    if (head.kind == Kind::Bin || (head.kind == Kind::Str && rule.accept_str)) {
        auto p = r.payload(head.u);
        if (!p) return std::unexpected(p.error());
        if (auto e = check_length(p->size()); !e) return e;
        std::copy(p->begin(), p->end(), out.begin());
        return {};
    }
    if (head.kind != Kind::Array) return std::unexpected(invalid_type(r, head, rule.expected));
    if (auto e = r.enter(); !e) return e;
    const std::uint64_t take = head.u < n ? head.u : n;
    for (std::uint64_t k = 0; k < take; ++k) {
        auto h = r.next();
        if (!h) return std::unexpected(h.error());
        auto b = read_u8(r, *h);
        if (!b) return std::unexpected(b.error());
        out[k] = *b;
    }
    if (auto e = check_length(head.u); !e) return e;
    r.leave();
    return {};
}

std::string utf8_fault(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        std::uint8_t lo = 0x80, hi = 0xbf;  // allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf) {
            width = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            width = 3;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            width = 4;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        }
        // Count the valid continuation bytes (the maximal subpart of the sequence).
        std::size_t good = 1;
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            const std::uint8_t b = s[i + k];
            const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf);
            if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good, i);
            ++good;
        }
        i += width;
    }
    return {};
}

// ---- records ----

namespace detail {

std::expected<int, Error> match_key(Reader& r, const Head& key, const RecordSpec& spec, std::size_t hint) {
    // Only an unsigned encoding names a field by position; a signed one is refused even when not negative.
    const bool signed_encoding = key.marker >= 0xd0 && key.marker <= 0xd3;
    if (key.kind == Kind::UInt && !signed_encoding) return key.u < spec.fields.size() ? static_cast<int>(key.u) : -1;
    if (key.kind == Kind::Str || key.kind == Kind::Bin) {
        auto p = r.payload(key.u);
        if (!p) return std::unexpected(p.error());
        const std::string_view text(reinterpret_cast<const char*>(p->data()), p->size());
        if (hint < spec.fields.size() && spec.fields[hint].name == text) return static_cast<int>(hint);
        for (std::size_t i = 0; i < spec.fields.size(); ++i)
            if (spec.fields[i].name == text) return static_cast<int>(i);
        return -1;
    }
    return std::unexpected(invalid_type(r, key, "field identifier"));
}

Error record_error_missing(const RecordSpec& spec, std::size_t index) {
    return Error{fmt::format("missing field `{}`", spec.fields[index].name)};
}

Error record_error_duplicate(const RecordSpec& spec, std::size_t index) {
    return Error{fmt::format("duplicate field `{}`", spec.fields[index].name)};
}

Error record_error_short(const RecordSpec& spec, std::size_t index) {
    return invalid_length(index, fmt::format("struct {} with {} elements", spec.name, spec.fields.size()));
}

}  // namespace detail

}  // namespace nv::core::msgpack
