#pragma once
// The eleven tools as "tools/list" shows them: four that add and list, seven more in Advanced mode.
#include <nlohmann/json.hpp>
#include <string_view>

namespace nv::mcp {

nlohmann::json tools_simple();
nlohmann::json tools_advanced();

bool is_simple_tool(std::string_view name);
bool is_advanced_tool(std::string_view name);

}  // namespace nv::mcp
