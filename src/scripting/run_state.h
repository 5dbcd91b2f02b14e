#pragma once
// What the thread running Lua is doing: which script runs (for console labels) and since when
// (for the time limit). One copy per thread; the run wrapper sets it and puts it back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv::scripting {

// (1, cue id) for a cue script, (1, -1) for the global script, (0, 0) outside a run.
struct ScriptContext {
    std::uint32_t kind = 0;
    std::int32_t id = 0;
    bool operator==(const ScriptContext&) const = default;
};

// The context of a script id: the global script's id is seen as -1.
ScriptContext context_for(std::uint32_t script_id);

struct RunState {
    ScriptContext context;
    std::optional<std::chrono::steady_clock::time_point> started;  // none: no limit applies
    std::chrono::nanoseconds limit{0};
    // Once the limit is passed it stays passed until the run ends, whatever catches the error.
    bool tripped = false;
    // The run set the collector's generational parameters (collector.h puts them back).
    bool generational_tuned = false;
};

// This thread's run state.
RunState& current_run();

// "cue 12", "global" or "script".
std::string script_context_label(ScriptContext context);

// "[HH:MM:SS] <label>: <text>" in local time, every tab shown as four spaces.
std::string format_console_line(ScriptContext context, std::string_view text);

}  // namespace nv::scripting
