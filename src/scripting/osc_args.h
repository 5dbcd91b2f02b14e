#pragma once
// Lua values to OSC arguments for sendOSC and sendOSCDest: integers keep their low 32 bits, floats
// become float32 (1.0 stays a float), strings must be UTF-8, oscBool tables give T or F, anything
// else is skipped. At most ten values, counting skipped ones.
#include <cstdint>
#include <vector>

#include "msg/osc_message.h"
#include "scripting/lua_args.h"

namespace nv::scripting {

inline constexpr int kMaxOscArguments = 10;

struct OscValue {
    enum class Kind : std::uint8_t { Int, Float, Text, True, False };
    Kind kind = Kind::Int;
    std::int32_t integer = 0;
    float real = 0;
    TextArg text;
};

struct OscValues {
    OscValue items[kMaxOscArguments];
    int count = 0;
};

// Converts the stack values from `first` to the top. On failure leaves the error text on the
// top of the stack and returns false; the values stay where they are either way.
bool lua_to_osc_args(lua_State* L, int first, OscValues& out);

std::vector<msg::OscArgument> osc_arguments(const OscValues& values);

// The float32 nearest to `d`, without undefined behaviour past float's range.
float nearest_float(double d);

}  // namespace nv::scripting
