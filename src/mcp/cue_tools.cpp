#include "mcp/cue_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "mcp/refresh.h"
#include "mcp/tool_args.h"
#include "project/sheet_limits.h"
#include "project/workbook_hold.h"

namespace nv::mcp {
namespace {

using Args = settings::JsonValue;

// A required time: a number, not negative, finite.
std::expected<double, std::string> arg_time(const Args& args) {
    const auto time = arg_number(args, "time");
    if (!time) return std::unexpected(std::string("`time` is required and must be a number of seconds"));
    if (!std::isfinite(*time) || *time < 0.0)
        return std::unexpected(std::string("`time` must be a non-negative, finite number"));
    return *time + 0.0;  // minus zero is zero
}

std::size_t cue_count(const project::CuelistManager& cues, const std::string& track) {
    const auto* list = cues.cues_for_track(track);
    return list ? list->size() : 0;
}

// The track, the id and one more argument read in order, then the change under the write lock.
template <typename Read, typename Change>
ToolOutcome change_cue(const Args& args, ToolContext& ctx, Read read_value, Change change) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    auto id = arg_cue_id(args);
    if (!id) return tool_error(id.error());
    auto value = read_value(args);
    if (!value) return tool_error(value.error());
    std::string text;
    {
        std::unique_lock lock(ctx.cuelist->lock);
        auto& cues = ctx.cuelist->manager;
        if (auto missing = check_cue_exists(cues, *track, *id)) return tool_error(std::move(*missing));
        text = change(cues, *track, static_cast<std::uint32_t>(*id), *value);
        ctx.cuelist->publish();
    }
    send_cue_refresh(ctx);
    return {std::move(text), false};
}

}  // namespace

std::optional<std::string> check_cue_exists(const project::CuelistManager& cues, const std::string& track,
                                            std::uint64_t id) {
    const auto* list = cues.cues_for_track(track);
    if (list && std::any_of(list->begin(), list->end(), [&](const project::CueEntry& c) { return c.id == id; }))
        return std::nullopt;
    return fmt::format("No cue with id {} on \"{}\". Use list_cues to see valid ids.", id, track);
}

ToolOutcome add_cue(const Args& args, ToolContext& ctx) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    auto time = arg_time(args);
    if (!time) return tool_error(time.error());
    const double beatgrid = arg_number(args, "beatgrid").value_or(0.0) + 0.0;
    if (!std::isfinite(beatgrid)) return tool_error("`beatgrid` must be a finite number");
    std::string text;
    {
        std::unique_lock lock(ctx.cuelist->lock);
        auto& cues = ctx.cuelist->manager;
        if (auto refused = cues.add_refusal(*track)) return tool_error(project::cue_not_added_text(*refused));
        cues.add_cue(*track, *time, beatgrid);
        text = fmt::format("Added cue at {}s to \"{}\" ({} cue(s) on this track).", fixed3(*time), *track,
                           cue_count(cues, *track));
        ctx.cuelist->publish();
    }
    // Kept in this session only: the client must not take it as saved.
    if (auto cause = project::held_workbook_cause(ctx.project_file))
        text += fmt::format(" Nothing will be saved: the workbook is held. {}.",
                            project::held_workbook_text(ctx.project_file, *cause));
    send_cue_refresh(ctx);
    return {std::move(text), false};
}

ToolOutcome list_cues(const Args& args, ToolContext& ctx) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    std::shared_lock lock(ctx.cuelist->lock);
    const auto* list = ctx.cuelist->manager.cues_for_track(*track);
    if (!list || list->empty()) return {fmt::format("No cues on \"{}\".", *track), false};
    // Thousands of lines: numbers go straight into the text.
    std::string text = fmt::format("{} cue(s) on \"{}\":\n", list->size(), *track);
    text.reserve(text.size() + list->size() * 72);
    char number[400];  // the widest fixed double with three decimals
    auto append_fixed3 = [&](double value) {
        const auto end = std::to_chars(number, number + sizeof number, shown(value), std::chars_format::fixed, 3).ptr;
        text.append(number, end);
    };
    for (const auto& cue : *list) {
        text += "  id=";
        text.append(number, std::to_chars(number, number + sizeof number, cue.id).ptr);
        text += " time=";
        append_fixed3(cue.time);
        text += "s beatgrid=";
        append_fixed3(cue.beatgrid);
        text += cue.beat_sync ? " beat=true label=" : " beat=false label=";
        text += cue.label;
        text += '\n';
    }
    return {std::move(text), false};
}

ToolOutcome remove_cue(const Args& args, ToolContext& ctx) {
    return change_cue(
        args, ctx, [](const Args&) -> std::expected<bool, std::string> { return true; },
        [](project::CuelistManager& cues, const std::string& track, std::uint32_t id, bool) {
            cues.remove_cue(track, id);
            return fmt::format("Deleted cue {} from \"{}\" ({} cue(s) remaining).", id, track, cue_count(cues, track));
        });
}

ToolOutcome update_cue_time(const Args& args, ToolContext& ctx) {
    return change_cue(args, ctx, arg_time,
                      [](project::CuelistManager& cues, const std::string& track, std::uint32_t id, double time) {
                          cues.set_cue_time(track, id, time);
                          return fmt::format("Cue {} on \"{}\" moved to {}s.", id, track, fixed3(time));
                      });
}

ToolOutcome update_cue_beat(const Args& args, ToolContext& ctx) {
    return change_cue(
        args, ctx,
        [](const Args& a) -> std::expected<double, std::string> {
            const auto beat = arg_number(a, "beatgrid");
            if (!beat) return std::unexpected(std::string("`beatgrid` is required and must be a number of beats"));
            if (!std::isfinite(*beat)) return std::unexpected(std::string("`beatgrid` must be a finite number"));
            return *beat + 0.0;
        },
        [](project::CuelistManager& cues, const std::string& track, std::uint32_t id, double beat) {
            cues.set_cue_beat(track, id, beat);
            return fmt::format("Cue {} on \"{}\" beatgrid set to {}.", id, track, fixed3(beat));
        });
}

ToolOutcome update_cue_beat_sync(const Args& args, ToolContext& ctx) {
    return change_cue(
        args, ctx,
        [](const Args& a) -> std::expected<bool, std::string> {
            const auto* flag = arg_member(a, "beat_sync");
            if (!flag || flag->kind != settings::JsonValue::Kind::Bool)
                return std::unexpected(std::string("`beat_sync` is required and must be true or false"));
            return flag->boolean;
        },
        [](project::CuelistManager& cues, const std::string& track, std::uint32_t id, bool flag) {
            cues.set_beat_sync(track, id, flag);
            return fmt::format("Cue {} on \"{}\" now follows {}.", id, track, flag ? "the beatgrid" : "timecode");
        });
}

}  // namespace nv::mcp
