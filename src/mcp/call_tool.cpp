#include "mcp/call_tool.h"

#include <fmt/format.h>

#include "mcp/cue_tools.h"
#include "mcp/script_tools.h"
#include "mcp/setlist_tools.h"
#include "mcp/tool_catalogue.h"

namespace nv::mcp {

ToolOutcome call_tool(std::string_view name, const settings::JsonValue& args, McpMode mode, ToolContext& ctx) {
    // Refused before the arguments are looked at; also in a session that outlived its listener.
    if (is_advanced_tool(name) && mode != McpMode::Advanced)
        return tool_error(
            fmt::format("`{}` requires Advanced mode. The MCP server is in Simple mode (add-only); the "
                        "user can change this in Settings -> Web -> MCP Server.",
                        name));
    if (name == "add_cue") return add_cue(args, ctx);
    if (name == "add_setlist_track") return add_setlist_track(args, ctx);
    if (name == "list_cues") return list_cues(args, ctx);
    if (name == "list_setlist_tracks") return list_setlist_tracks(ctx);
    if (name == "remove_cue") return remove_cue(args, ctx);
    if (name == "update_cue_time") return update_cue_time(args, ctx);
    if (name == "update_cue_beat") return update_cue_beat(args, ctx);
    if (name == "update_cue_beat_sync") return update_cue_beat_sync(args, ctx);
    if (name == "remove_setlist_track") return remove_setlist_track(args, ctx);
    if (name == "set_cue_script") return set_cue_script(args, ctx);
    if (name == "get_cue_script") return get_cue_script(args, ctx);
    return tool_error(fmt::format("Unknown tool: {}", name));
}

}  // namespace nv::mcp
