// SipHash-1-3 written out here: the key must follow this exact construction, and the only
// library offering it (OpenSSL's MAC interface) is far heavier than these few lines.
#include "scripting/source_key.h"

#include <bit>
#include <cstring>

namespace nv::scripting {

namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;  // keys are zero

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return m;
}

}  // namespace

std::uint64_t script_source_key(std::string_view text) {
    SipState s;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint64_t total = static_cast<std::uint64_t>(text.size()) + 1;  // the 0xFF byte
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) s.compress(load_le(data + i, 8));
    // The tail, then the 0xFF byte, which may fill a word of its own.
    unsigned char tail[16] = {};
    const std::size_t rest = text.size() - i;
    std::memcpy(tail, data + i, rest);
    tail[rest] = 0xFF;
    std::size_t tail_len = rest + 1;
    std::size_t t = 0;
    if (tail_len == 8) {
        s.compress(load_le(tail, 8));
        t = 8;
        tail_len = 0;
    }
    std::uint64_t last = load_le(tail + t, tail_len) | (total << 56);
    s.compress(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace nv::scripting
