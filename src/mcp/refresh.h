#pragma once
// What a successful change asks of the windows. Sending never blocks; a closed channel is ignored.
#include "mcp/tool_context.h"

namespace nv::mcp {

// Every deck's cue rows (decks 1 to 6), then the Cue List window.
void send_cue_refresh(ToolContext& ctx);
void send_setlist_refresh(ToolContext& ctx);

}  // namespace nv::mcp
