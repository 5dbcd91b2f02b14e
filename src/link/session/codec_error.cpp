#include "link/session/codec_error.h"

namespace nv::link {

namespace {
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
}  // namespace

std::string to_text(const EncodeError& e) {
    return std::visit(Overload{[](const StringTooLong& s) {
                                   return "string of " + std::to_string(s.length) +
                                          " bytes exceeds the u32 length prefix";
                               },
                               [](const MessageTooLarge& m) {
                                   return "encoded message of " + std::to_string(m.size) +
                                          " bytes exceeds the maximum of " + std::to_string(m.max);
                               }},
                      e);
}

std::string to_text(const DecodeError& e) {
    return std::visit(
        Overload{[](const UnexpectedEnd&) { return std::string("unexpected end of input"); },
                 [](const InvalidBool& b) { return "invalid bool value: " + std::to_string(unsigned{b.byte}); }},
        e);
}

std::string to_text(const CodecError& e) {
    return std::visit(Overload{[](const CodecError::Encode& x) { return "encoding error: " + to_text(x.error); },
                               [](const CodecError::Decode& x) { return "decoding error: " + to_text(x.error); },
                               [](const CodecError::Invalid& x) { return x.message; }},
                      e.value);
}

}  // namespace nv::link
