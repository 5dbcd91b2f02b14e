#pragma once
// The error of the Link wire codec (discovery header and payload entries), with its display texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace nv::link {

struct StringTooLong {
    std::size_t length = 0;
    bool operator==(const StringTooLong&) const = default;
};
struct MessageTooLarge {
    std::size_t size = 0;
    std::size_t max = 0;
    bool operator==(const MessageTooLarge&) const = default;
};
using EncodeError = std::variant<StringTooLong, MessageTooLarge>;

struct UnexpectedEnd {
    bool operator==(const UnexpectedEnd&) const = default;
};
struct InvalidBool {
    std::uint8_t byte = 0;
    bool operator==(const InvalidBool&) const = default;
};
using DecodeError = std::variant<UnexpectedEnd, InvalidBool>;

struct CodecError {
    struct Encode {
        EncodeError error;
        bool operator==(const Encode&) const = default;
    };
    struct Decode {
        DecodeError error;
        bool operator==(const Decode&) const = default;
    };
    struct Invalid {
        std::string message;
        bool operator==(const Invalid&) const = default;
    };
    std::variant<Encode, Decode, Invalid> value;
    bool operator==(const CodecError&) const = default;

    static CodecError invalid(std::string message) { return {Invalid{std::move(message)}}; }
    static CodecError unexpected_end() { return {Decode{UnexpectedEnd{}}}; }
};

std::string to_text(const EncodeError& e);
std::string to_text(const DecodeError& e);
std::string to_text(const CodecError& e);

}  // namespace nv::link
