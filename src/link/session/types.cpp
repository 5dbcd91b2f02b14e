#include "link/session/types.h"

namespace nv::link {

namespace {
std::string hex8(const std::array<std::uint8_t, 8>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}
}  // namespace

std::string to_text(const NodeId& id) { return hex8(id.bytes); }
std::string to_text(const SessionId& id) { return hex8(id.bytes); }

}  // namespace nv::link
