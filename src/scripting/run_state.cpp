#include "scripting/run_state.h"

#include <fmt/format.h>

#include <ctime>

#include "msg/script_command.h"
#include "scripting/local_time.h"

namespace nv::scripting {

ScriptContext context_for(std::uint32_t script_id) {
    return {1, script_id == msg::kGlobalScriptId ? -1 : static_cast<std::int32_t>(script_id)};
}

RunState& current_run() {
    thread_local RunState state;
    return state;
}

std::string script_context_label(ScriptContext context) {
    if (context.kind != 1) return "script";
    if (context.id == -1) return "global";
    return fmt::format("cue {}", context.id);
}

std::string format_console_line(ScriptContext context, std::string_view text) {
    std::string line = fmt::format("[{}] {}: ", local_time_of_day(), script_context_label(context));
    line.reserve(line.size() + text.size());
    for (char c : text) {
        if (c == '\t')
            line += "    ";
        else
            line += c;
    }
    return line;
}

}  // namespace nv::scripting
