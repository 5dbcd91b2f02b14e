#pragma once
// The tools on the setlist: add (a repeated title adds nothing), list, remove the first match.
#include "mcp/tool_context.h"
#include "settings/json_reader.h"

namespace nv::mcp {

ToolOutcome add_setlist_track(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome list_setlist_tracks(ToolContext& ctx);
ToolOutcome remove_setlist_track(const settings::JsonValue& args, ToolContext& ctx);

}  // namespace nv::mcp
