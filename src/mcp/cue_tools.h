#pragma once
// The tools on the cue list. Each takes the cue-list lock once, for the check, the change and the
// text, and asks the windows to refresh only after a change and after the lock is released.
#include <cstdint>
#include <optional>
#include <string>

#include "mcp/tool_context.h"
#include "project/cuelist.h"
#include "settings/json_reader.h"

namespace nv::mcp {

// The "No cue with id ..." text unless that track holds a cue with that id. Caller holds the lock.
std::optional<std::string> check_cue_exists(const project::CuelistManager& cues, const std::string& track,
                                            std::uint64_t id);

ToolOutcome add_cue(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome list_cues(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome remove_cue(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome update_cue_time(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome update_cue_beat(const settings::JsonValue& args, ToolContext& ctx);
ToolOutcome update_cue_beat_sync(const settings::JsonValue& args, ToolContext& ctx);

}  // namespace nv::mcp
