#pragma once
#include <string>

namespace nv::app {

// Error value of the app shell's fallible operations: a text fit for "Failed to ...: <text>".
struct Error {
    std::string text;
};

}  // namespace nv::app
