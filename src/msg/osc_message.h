#pragma once
// OSC 1.0 messages as the senders build them, and their encoding. Encoding never fails:
// the address and string arguments are written as received.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nv::msg {

struct OscTrue {
    bool operator==(const OscTrue&) const = default;
};
struct OscFalse {
    bool operator==(const OscFalse&) const = default;
};
struct OscNil {
    bool operator==(const OscNil&) const = default;
};
struct OscInfinitum {
    bool operator==(const OscInfinitum&) const = default;
};
struct OscBlob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const OscBlob&) const = default;
};
struct OscSymbol {
    std::string text;
    bool operator==(const OscSymbol&) const = default;
};
struct OscTimeTag {
    std::uint64_t value = 1;  // 1 = "immediately"
    bool operator==(const OscTimeTag&) const = default;
};
struct OscChar {
    char value = 0;
    bool operator==(const OscChar&) const = default;
};
struct OscRgba {
    std::uint32_t value = 0;
    bool operator==(const OscRgba&) const = default;
};
struct OscMidi {
    std::array<std::uint8_t, 4> bytes{};  // port id, status, data 1, data 2
    bool operator==(const OscMidi&) const = default;
};

// Type tags: i f s b h d t S c r m T F N I.
using OscArgument = std::variant<std::int32_t, float, std::string, OscBlob, std::int64_t, double, OscTimeTag, OscSymbol,
                                 OscChar, OscRgba, OscMidi, OscTrue, OscFalse, OscNil, OscInfinitum>;

struct OscMessage {
    std::string address;
    std::vector<OscArgument> arguments;
    bool operator==(const OscMessage&) const = default;
};

}  // namespace nv::msg
