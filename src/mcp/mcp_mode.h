#pragma once
// What the MCP server offers: nothing, the add-and-list tools, or every tool.
#include <cstdint>

namespace nv::mcp {

enum class McpMode : std::uint8_t { Disabled = 0, Simple = 1, Advanced = 2 };

// The `mcp_mode` setting: 1 Simple, 2 Advanced, anything else Disabled.
constexpr McpMode mode_from_setting(std::uint8_t value) {
    if (value == 1) return McpMode::Simple;
    if (value == 2) return McpMode::Advanced;
    return McpMode::Disabled;
}

}  // namespace nv::mcp
