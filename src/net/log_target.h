#pragma once
#include <string_view>

namespace nv::net {
inline constexpr std::string_view kLog = "NembraViewer3::networking";
}
