#include "mcp/script_tools.h"

#include <fmt/format.h>

#include <shared_mutex>

#include "mcp/cue_tools.h"
#include "mcp/refresh.h"
#include "mcp/tool_args.h"

namespace nv::mcp {
namespace {

std::optional<std::string> missing_cue(ToolContext& ctx, const std::string& track, std::uint64_t id) {
    std::shared_lock lock(ctx.cuelist->lock);
    return check_cue_exists(ctx.cuelist->manager, track, id);
}

Deadline deadline(const ToolContext& ctx) { return std::chrono::steady_clock::now() + ctx.engine_wait; }

}  // namespace

ToolOutcome set_cue_script(const settings::JsonValue& args, ToolContext& ctx) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    auto id = arg_cue_id(args);
    if (!id) return tool_error(id.error());
    const auto* script = arg_member(args, "script");
    if (!script || script->kind != settings::JsonValue::Kind::String)
        return tool_error("`script` is required and must be a string of Lua source");
    if (!ctx.scripts) return tool_error("Scripting is disabled; enable it in Settings before adding cue scripts.");
    if (auto missing = missing_cue(ctx, *track, *id)) return tool_error(std::move(*missing));
    const auto cue_id = static_cast<std::uint32_t>(*id);

    const auto validation = ctx.scripts->validate(script->text, deadline(ctx));
    if (!validation) return tool_error("Lua script did not compile: the script engine did not answer");
    if (validation->error) return tool_error("Lua script did not compile: " + *validation->error);
    const std::size_t length = script->text.size();
    const auto saved = ctx.scripts->install(cue_id, script->text, deadline(ctx));
    if (!saved)
        return tool_error(fmt::format(
            "Could not confirm that the script for cue {} was saved: the script engine did not answer.", cue_id));
    if (!*saved) return tool_error(fmt::format("Could not save the script for cue {}: {}.", cue_id, saved->error()));
    send_cue_refresh(ctx);
    return {fmt::format("Saved a {} char Lua script for cue {} on \"{}\". It runs when the cue fires.", length, cue_id,
                        *track),
            false};
}

ToolOutcome get_cue_script(const settings::JsonValue& args, ToolContext& ctx) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    auto id = arg_cue_id(args);
    if (!id) return tool_error(id.error());
    if (!ctx.scripts) return tool_error("Scripting is disabled; enable it in Settings before reading cue scripts.");
    if (auto missing = missing_cue(ctx, *track, *id)) return tool_error(std::move(*missing));
    const auto cue_id = static_cast<std::uint32_t>(*id);

    std::string suffix;
    if (auto error = ctx.scripts->last_error(cue_id)) suffix = "\n\nLast error: " + *error;
    const auto source = ctx.scripts->read(cue_id, deadline(ctx));
    if (!source)
        return tool_error(
            fmt::format("Could not read the script of cue {}: the script engine did not answer.", cue_id));
    if (*source && !(*source)->empty())
        return {fmt::format("Script for cue {} on \"{}\":\n{}{}", cue_id, *track, **source, suffix), false};
    return {fmt::format("Cue {} on \"{}\" has no script.{}", cue_id, *track, suffix), false};
}

}  // namespace nv::mcp
