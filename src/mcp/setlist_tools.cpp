#include "mcp/setlist_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "mcp/refresh.h"
#include "mcp/tool_args.h"
#include "project/sheet_limits.h"

namespace nv::mcp {
namespace {

bool has_title(const project::SetlistManager& setlist, const std::string& title) {
    return std::find(setlist.titles.begin(), setlist.titles.end(), title) != setlist.titles.end();
}

}  // namespace

ToolOutcome add_setlist_track(const settings::JsonValue& args, ToolContext& ctx) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    const double offset = arg_number(args, "offset").value_or(0.0) + 0.0;
    if (!std::isfinite(offset)) return tool_error("`offset` must be a finite number");
    std::string text;
    {
        std::lock_guard lock(ctx.setlist->lock);
        auto& setlist = ctx.setlist->manager;
        if (has_title(setlist, *track)) {
            text = fmt::format("Track \"{}\" is already in the setlist; nothing added.", *track);
        } else if (auto refused = setlist.add_refusal(*track)) {
            return tool_error(project::track_not_added_text(*refused));
        } else {
            setlist.add_track(*track, offset);
            text = fmt::format("Added \"{}\" to the setlist at offset {}s ({} track(s) total).", *track, fixed3(offset),
                               setlist.titles.size());
        }
    }
    send_setlist_refresh(ctx);
    return {std::move(text), false};
}

ToolOutcome list_setlist_tracks(ToolContext& ctx) {
    std::lock_guard lock(ctx.setlist->lock);
    const auto& setlist = ctx.setlist->manager;
    if (setlist.titles.empty()) return {"The setlist is empty.", false};
    std::string text = fmt::format("{} track(s) in the setlist:\n", setlist.titles.size());
    for (std::size_t i = 0; i < setlist.titles.size(); ++i) {
        const double offset = i < setlist.times.size() ? setlist.times[i] : 0.0;
        fmt::format_to(std::back_inserter(text), "  {}: {} offset={}s\n", i, setlist.titles[i], fixed3(offset));
    }
    return {std::move(text), false};
}

ToolOutcome remove_setlist_track(const settings::JsonValue& args, ToolContext& ctx) {
    auto track = arg_track(args);
    if (!track) return tool_error(track.error());
    std::string text;
    {
        std::lock_guard lock(ctx.setlist->lock);
        auto& setlist = ctx.setlist->manager;
        if (!has_title(setlist, *track))
            return tool_error(
                fmt::format("\"{}\" is not in the setlist. Use list_setlist_tracks to see exact titles.", *track));
        setlist.remove_track(*track);
        text = fmt::format("Removed \"{}\" from the setlist ({} track(s) remaining).", *track, setlist.titles.size());
    }
    send_setlist_refresh(ctx);
    return {std::move(text), false};
}

}  // namespace nv::mcp
