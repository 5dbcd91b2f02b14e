#include "scripting/event_handlers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "lua_syntax/readers.h"
#include "scripting/lua_vm.h"

namespace nv::scripting {

std::optional<std::string> check_duplicate_event_handlers(std::string_view source) {
    const auto chunk = lua_syntax::parse(source);
    const auto definitions = lua_syntax::global_function_definitions(chunk);
    std::vector<std::string> parts;
    for (const char* name : kEventHandlerNames) {
        std::vector<std::uint32_t> lines;
        for (const auto& d : definitions)
            if (d.name == name) lines.push_back(d.line);
        if (lines.size() < 2) continue;
        parts.push_back(
            fmt::format("{} is defined {} times (lines {}), but only the last one runs: handle every case in one {}",
                        name, lines.size(), fmt::join(lines, ", "), name));
    }
    if (parts.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(parts, "; "));
}

void clear_event_handlers(LuaVm& vm) { vm.clear_globals(kEventHandlerNames); }

}  // namespace nv::scripting
