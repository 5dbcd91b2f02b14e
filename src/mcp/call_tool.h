#pragma once
// "tools/call": the Advanced gate, then the tool by its exact name.
#include <string_view>

#include "mcp/mcp_mode.h"
#include "mcp/tool_context.h"
#include "settings/json_reader.h"

namespace nv::mcp {

ToolOutcome call_tool(std::string_view name, const settings::JsonValue& args, McpMode mode, ToolContext& ctx);

}  // namespace nv::mcp
