#pragma once
#include <string>

namespace nv::core {

// Error value of fallible operations and runtime starts: a text fit for "Failed to ...: <text>".
struct Error {
    std::string text;
};

}  // namespace nv::core
