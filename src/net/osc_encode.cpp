#include "net/osc_encode.h"

#include <bit>
#include <cstring>

namespace nv::net {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void pad4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// OSC-string: the bytes, then at least one NUL, padded to four.
void put_string(std::vector<std::uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    pad4(out);
}

struct TagOf {
    char operator()(std::int32_t) const { return 'i'; }
    char operator()(float) const { return 'f'; }
    char operator()(const std::string&) const { return 's'; }
    char operator()(const msg::OscBlob&) const { return 'b'; }
    char operator()(std::int64_t) const { return 'h'; }
    char operator()(double) const { return 'd'; }
    char operator()(const msg::OscTimeTag&) const { return 't'; }
    char operator()(const msg::OscSymbol&) const { return 'S'; }
    char operator()(const msg::OscChar&) const { return 'c'; }
    char operator()(const msg::OscRgba&) const { return 'r'; }
    char operator()(const msg::OscMidi&) const { return 'm'; }
    char operator()(const msg::OscTrue&) const { return 'T'; }
    char operator()(const msg::OscFalse&) const { return 'F'; }
    char operator()(const msg::OscNil&) const { return 'N'; }
    char operator()(const msg::OscInfinitum&) const { return 'I'; }
};

struct Writer {
    std::vector<std::uint8_t>& out;
    void operator()(std::int32_t v) const { put_u32(out, static_cast<std::uint32_t>(v)); }
    void operator()(float v) const { put_u32(out, std::bit_cast<std::uint32_t>(v)); }
    void operator()(const std::string& v) const { put_string(out, v); }
    void operator()(const msg::OscBlob& v) const {
        put_u32(out, static_cast<std::uint32_t>(v.bytes.size()));
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
        pad4(out);
    }
    void operator()(std::int64_t v) const { put_u64(out, static_cast<std::uint64_t>(v)); }
    void operator()(double v) const { put_u64(out, std::bit_cast<std::uint64_t>(v)); }
    void operator()(const msg::OscTimeTag& v) const { put_u64(out, v.value); }
    void operator()(const msg::OscSymbol& v) const { put_string(out, v.text); }
    void operator()(const msg::OscChar& v) const { put_u32(out, static_cast<std::uint8_t>(v.value)); }
    void operator()(const msg::OscRgba& v) const { put_u32(out, v.value); }
    void operator()(const msg::OscMidi& v) const { out.insert(out.end(), v.bytes.begin(), v.bytes.end()); }
    void operator()(const msg::OscTrue&) const {}
    void operator()(const msg::OscFalse&) const {}
    void operator()(const msg::OscNil&) const {}
    void operator()(const msg::OscInfinitum&) const {}
};

}  // namespace

std::vector<std::uint8_t> encode_osc(const msg::OscMessage& message) {
    std::vector<std::uint8_t> out;
    put_string(out, message.address);
    std::string tags = ",";
    for (const auto& a : message.arguments) tags.push_back(std::visit(TagOf{}, a));
    put_string(out, tags);
    for (const auto& a : message.arguments) std::visit(Writer{out}, a);
    return out;
}

}  // namespace nv::net
