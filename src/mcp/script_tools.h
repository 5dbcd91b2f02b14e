#pragma once
// The tools on cue scripts. The cue is checked under the shared cue-list lock, which is released
// before the engine is asked; every wait for the engine ends at the context's deadline.
#include "mcp/tool_context.h"
#include "settings/json_reader.h"

namespace nv::mcp {

ToolOutcome set_cue_script(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome get_cue_script(const settings::JsonValue& args, ToolContext& ctx);

}  // namespace nv::mcp
