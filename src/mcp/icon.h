#pragma once
// The program's icon (256 x 256 PNG) as a data URI, encoded once per process.
#include <string>
#include <string_view>

namespace nv::mcp {

const std::string& icon_data_uri();
// The PNG file as built in.
std::string_view icon_png();

}  // namespace nv::mcp
