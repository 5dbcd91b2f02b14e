#pragma once
// The error value of the MessagePack reader and writer: one human-readable message.
#include <string>

namespace nv::core::msgpack {

struct Error {
    std::string message;
};

}  // namespace nv::core::msgpack
