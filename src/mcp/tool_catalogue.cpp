#include "mcp/tool_catalogue.h"

#include <algorithm>
#include <array>
#include <vector>

namespace nv::mcp {
namespace {

using nlohmann::json;

struct Arg {
    const char* name;
    const char* type;
    bool required;
    const char* description;
};

struct Tool {
    const char* name;
    const char* title;
    bool read_only;
    bool destructive;
    const char* description;
    std::vector<Arg> args;
};

constexpr const char* kTrackOfCue = "Track the cue belongs to.";
constexpr const char* kCueId = "Id of the cue, as reported by list_cues.";

json definition(const Tool& tool) {
    json properties = json::object();
    json required = json::array();
    for (const auto& arg : tool.args) {
        properties[arg.name] = {{"type", arg.type}, {"description", arg.description}};
        if (arg.required) required.push_back(arg.name);
    }
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    if (!tool.args.empty()) schema["required"] = std::move(required);
    return {{"name", tool.name},
            {"annotations",
             {{"title", tool.title}, {"readOnlyHint", tool.read_only}, {"destructiveHint", tool.destructive}}},
            {"description", tool.description},
            {"inputSchema", std::move(schema)}};
}

std::vector<Tool> simple() {
    return {
        {"add_cue",
         "Add Cue",
         false,
         false,
         "Add a cue to the cuelist for a track. Cues are created without a label. This is add-only: existing cues "
         "cannot "
         "be deleted, renamed or modified.",
         {{"track", "string", true, "Title of the track the cue belongs to, exactly as it appears on the deck."},
          {"time", "number", true, "Cue position in seconds from the start of the track."},
          {"beatgrid", "number", false, "Beatgrid position for the cue, in beats. Defaults to 0."}}},
        {"add_setlist_track",
         "Add Setlist Track",
         false,
         false,
         "Append a track to the setlist with an optional timecode offset. This is add-only: existing setlist entries "
         "cannot be removed or renamed.",
         {{"track", "string", true, "Track title to append to the setlist."},
          {"offset", "number", false, "Timecode offset for the track, in seconds. Defaults to 0."}}},
        {"list_cues",
         "List Cues",
         true,
         false,
         "List the cues on a track, with their ids, times, beatgrid positions and labels. Read-only.",
         {{"track", "string", true, "Track title to list cues for."}}},
        {"list_setlist_tracks",
         "List Setlist Tracks",
         true,
         false,
         "List the setlist entries, in order, with their timecode offsets. Read-only.",
         {}},
    };
}

std::vector<Tool> advanced() {
    return {
        {"remove_cue",
         "Remove Cue",
         false,
         true,
         "Permanently delete a cue from a track by its id. Get the id from list_cues first. This cannot be undone "
         "\u2014 confirm with the user.",
         {{"track", "string", true, kTrackOfCue},
          {"cue_id", "integer", true, "Id of the cue to delete, as reported by list_cues."}}},
        {"update_cue_time",
         "Update Cue Time",
         false,
         false,
         "Change a cue's position, in seconds from the start of the track. The track's cues stay sorted by time "
         "automatically.",
         {{"track", "string", true, kTrackOfCue},
          {"cue_id", "integer", true, kCueId},
          {"time", "number", true, "New position in seconds from the start of the track."}}},
        {"update_cue_beat",
         "Update Cue Beat",
         false,
         false,
         "Change a cue's beatgrid position, in beats.",
         {{"track", "string", true, kTrackOfCue},
          {"cue_id", "integer", true, kCueId},
          {"beatgrid", "number", true, "New beatgrid position, in beats."}}},
        {"update_cue_beat_sync",
         "Update Cue Beat Sync",
         false,
         false,
         "Set whether a cue fires from its beatgrid position (true) or its timecode position (false).",
         {{"track", "string", true, kTrackOfCue},
          {"cue_id", "integer", true, kCueId},
          {"beat_sync", "boolean", true, "true = follow the beatgrid, false = follow timecode."}}},
        {"remove_setlist_track",
         "Remove Setlist Track",
         false,
         true,
         "Permanently remove a track from the setlist, along with its offset. This cannot be undone \u2014 confirm "
         "with "
         "the user.",
         {{"track", "string", true, "Exact setlist track title."}}},
        {"set_cue_script",
         "Set Cue Script",
         false,
         false,
         "Attach a Lua script to a cue, replacing any existing one. The script runs when the cue fires. It is compiled "
         "first and rejected if it does not parse. Scripts can send OSC/MIDI and react to the cue \u2014 ask the user "
         "what the cue should do before writing one.",
         {{"track", "string", true, kTrackOfCue},
          {"cue_id", "integer", true, kCueId},
          {"script", "string", true, "Lua source to run when the cue fires."}}},
        {"get_cue_script",
         "Get Cue Script",
         true,
         false,
         "Return the Lua script currently attached to a cue, or a note that it has none, plus the last compile/runtime "
         "error from running it if any. Read-only.",
         {{"track", "string", true, kTrackOfCue}, {"cue_id", "integer", true, kCueId}}},
    };
}

constexpr std::string_view kSimpleNames[] = {"add_cue", "add_setlist_track", "list_cues", "list_setlist_tracks"};
constexpr std::string_view kAdvancedNames[] = {"remove_cue",           "update_cue_time",      "update_cue_beat",
                                               "update_cue_beat_sync", "remove_setlist_track", "set_cue_script",
                                               "get_cue_script"};

json definitions(const std::vector<Tool>& tools) {
    json list = json::array();
    for (const auto& tool : tools) list.push_back(definition(tool));
    return list;
}

template <std::size_t N>
bool named(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

json tools_simple() { return definitions(simple()); }
json tools_advanced() { return definitions(advanced()); }
bool is_simple_tool(std::string_view name) { return named(kSimpleNames, name); }
bool is_advanced_tool(std::string_view name) { return named(kAdvancedNames, name); }

}  // namespace nv::mcp
