#pragma once
// ASCII and Unicode white space at the ends of UTF-8 text.
#include <string_view>

namespace nv::mcp {

std::string_view trim_white_space(std::string_view text);

}  // namespace nv::mcp
